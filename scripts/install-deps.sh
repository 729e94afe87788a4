#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache gperf
  clang-format  # the format check of make test (tools/check_format.py)
  git  # the commit check of make test (tools/check_commits.py)
  # shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev libxext-dev libxtst-dev libxdamage-dev
  libbrotli-dev libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev
  libicu-dev
  # archives (zip/unzip and bsdtar check outputs and serve the benchmark)
  zlib1g-dev libzip-dev libarchive-tools unzip zip
  # PDF engine module (poppler-utils and qpdf check its outputs and serve the benchmark)
  libpoppler-cpp-dev libpoppler-private-dev libqpdf-dev poppler-utils
  # images
  libturbojpeg0-dev libpng-dev libwebp-dev libavif-dev libtiff-dev libgif-dev libheif-dev librsvg2-dev
  liblcms2-dev  # pictures with other colours than sRGB are converted into sRGB when loaded
  # annotation text; fonts-dejavu-core is the face it falls back to at run time
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libopenexr-dev libjpeg62-turbo-dev
  libharfbuzz-dev  # text PDFs beyond Windows-1252 embed subsets of fonts-dejavu-core and fonts-noto-cjk faces
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils xinput xclip dbus dbus-x11 imagemagick fonts-dejavu-core
  # Simplified Chinese labels in the pages
  fonts-noto-cjk
  minisign openssl  # signing and the test CA of the update e2e
  # a compositor, for screenshots of the transparent windows
  xcompmgr
  python3-gi gir1.2-glib-2.0
  qpdf
  webp  # dwebp checks WebP outputs; cwebp is the conversion benchmark's peer
  poppler-utils python3-docx
  epubcheck  # checks the EPUB outputs
  # peers of the text document benchmark
  enscript ghostscript pandoc
  libgs-common  # its sRGB profile is the other maker's sRGB of the colour tests
  # audio and video
  ffmpeg
  # GIO's metadata store, where desktop icon positions go (needed at run time)
  gvfs gvfs-daemons
  libglib2.0-bin dbus-bin  # gio and dbus-update-activation-environment in the file-action e2e
  # peers of the editor benchmarks (ImageMagick is above)
  libvips-tools
  # QR reading; qrencode and zbar-tools make and check codes and serve the benchmark
  libzxing-dev qrencode zbar-tools
  python3-qrcode  # the one maker of an empty code
  # checkers and peers of the metadata tools
  libimage-exiftool-perl libtiff-tools
  locales  # the decimal-comma locales the tests run the program under
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js may come from another packaging that bundles npm; ask for Debian's only when absent.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales that write numbers with a decimal comma: the tests run the program under them.
wanted_locales=(fr_FR.UTF-8 de_DE.UTF-8)
to_generate=()
for l in "${wanted_locales[@]}"; do
  # `locale -a` lists fr_FR.UTF-8 as fr_FR.utf8.
  if ! locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8"; then to_generate+=("$l"); fi
done
if [ ${#to_generate[@]} -gt 0 ]; then
  echo "install-deps: generating the locales ${to_generate[*]}"
  for l in "${to_generate[@]}"; do
    if ! grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null; then
      if grep -qx "# $l UTF-8" /etc/locale.gen 2>/dev/null; then
        "${sudo_cmd[@]}" sed -i "s/^# $l UTF-8\$/$l UTF-8/" /etc/locale.gen
      else
        echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    fi
  done
  "${sudo_cmd[@]}" locale-gen
fi
