/*
 * Brings pictures in other colour spaces to sRGB with Little CMS. A colour description becomes a
 * profile, either opened from embedded ICC data or built from primaries and a transfer curve. That
 * profile is compared with sRGB, so samples that already match are left untouched. Otherwise one
 * transform is made and run in place over bands of rows on several threads. A profile that cannot
 * be read or used leaves the picture as it was and is reported in the log.
 */
#include "convert/srgb_conversion.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "base/diagnostic_log.hpp"
#include "base/worker_fanout.hpp"

namespace corvalind {

namespace {

// Little CMS handles have their own release functions; these deleters let the early returns below
// free them.
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformCloser {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformCloser>;

struct CurveCloser {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveCloser>;

// IEC 61966-2-1 as an ICC parametric curve (type 4).
Curve srgb_curve() {
    // In order g, a, b, c, d: from d upwards the result is (a * x + b) ^ g, below it c * x. An
    // input of 0.5 gives about 0.214.
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

Curve curve_of(const ColourSpace& colour) {
    switch (colour.transfer) {
        case TransferCurve::Srgb:
            return srgb_curve();
        case TransferCurve::Linear:
            return Curve(cmsBuildGamma(nullptr, 1.0));
        case TransferCurve::Gamma:
            return Curve(cmsBuildGamma(nullptr, colour.gamma));
    }
    return srgb_curve();
}

// Red, green, blue, then the D65 white point. Stands in when a description names no primaries.
constexpr ColourPrimaries k_srgb_primaries = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

Profile rgb_profile(const ColourPrimaries& p, const Curve& curve) {
    const cmsCIExyY white = {p.white_x, p.white_y, 1.0};
    const cmsCIExyYTRIPLE primaries = {{p.red_x, p.red_y, 1.0}, {p.green_x, p.green_y, 1.0}, {p.blue_x, p.blue_y, 1.0}};
    // The three channels share one curve.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

Profile grey_profile(const Curve& curve) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    return Profile(cmsCreateGrayProfile(&white, curve.get()));
}

// The profile a description stands for; none when it cannot be parsed.
Profile profile_of(const ColourSpace& colour, unsigned colour_channels) {
    // Embedded ICC data takes precedence: the transfer curve and primaries are then not looked at.
    if (!colour.icc.empty())
        return Profile(cmsOpenProfileFromMem(colour.icc.data(), cmsUInt32Number(colour.icc.size())));
    const Curve curve = curve_of(colour);
    if (colour_channels == 1) return grey_profile(curve);
    return rgb_profile(colour.primaries.value_or(k_srgb_primaries), curve);
}

// A transform needs a profile whose colour space has the channels the samples have: grey for one,
// RGB for three.
bool fits(cmsHPROFILE profile, unsigned colour_channels) {
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    return colour_channels == 1 ? space == cmsSigGrayData : space == cmsSigRgbData;
}

// sRGB's colorants as Little CMS writes them: adapted to D50, as every profile stores them.
struct SrgbTags {
    cmsCIEXYZ colorants[3];
};

const SrgbTags& srgb_tags() {
    // Built on the first call and kept; the language makes this initialisation run once even when
    // threads race to it.
    static const SrgbTags tags = [] {
        SrgbTags t{};
        Profile srgb(cmsCreate_sRGBProfile());
        const cmsTagSignature names[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        for (int i = 0; i < 3; ++i) t.colorants[i] = *static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), names[i]));
        return t;
    }();
    return tags;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Within half an 8-bit step of IEC 61966-2-1 everywhere.
bool curve_is_srgb(const cmsToneCurve* curve) {
    // The tag reads below give null for a missing curve, which counts as not sRGB.
    if (!curve) return false;
    const Curve srgb = srgb_curve();
    // Compares 33 evenly spaced points from 0 to 1. Half an 8-bit step is 0.5 / 255, about 0.002.
    for (int i = 0; i <= 32; ++i) {
        const float x = float(i) / 32.0f;
        if (!near(cmsEvalToneCurveFloat(curve, x), cmsEvalToneCurveFloat(srgb.get(), x), 0.002)) return false;
    }
    return true;
}

bool profile_is_srgb(cmsHPROFILE profile, unsigned colour_channels) {
    // A grey profile has no colorants, so its curve alone decides.
    if (colour_channels == 1)
        return curve_is_srgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag)));
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // The colorants can be compared only if the three tags are present.
    const bool matrix_shaper = std::all_of(std::begin(colorants), std::end(colorants),
                                           [&](cmsTagSignature s) { return cmsIsTag(profile, s); });
    if (!matrix_shaper) {
        // A table-based profile (sRGB's v4 preference profile) is known by its name alone.
        char name[256] = "";
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", name, sizeof name);
        return std::string_view(name).find("sRGB") != std::string_view::npos;
    }
    const SrgbTags& srgb = srgb_tags();
    for (int i = 0; i < 3; ++i) {
        // What cmsReadTag returns belongs to the profile, so it is not freed here.
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i]));
        if (!xyz || !near(xyz->X, srgb.colorants[i].X, 0.002) || !near(xyz->Y, srgb.colorants[i].Y, 0.002) ||
            !near(xyz->Z, srgb.colorants[i].Z, 0.002))
            return false;
        if (!curve_is_srgb(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[i])))) return false;
    }
    return true;
}

constexpr std::uint32_t k_rows_per_band = 256;

// Alpha is not a colour channel: layouts of 1 or 2 channels count as grey, those of 3 or 4 as RGB.
unsigned colour_channels_of(PixelLayout layout) { return layout_info(layout).channels >= 3 ? 3 : 1; }

// The Little CMS sample format and whether it has an alpha channel, which the transform has to be
// told to copy.
struct LcmsFormat {
    cmsUInt32Number type;
    bool alpha;
};

LcmsFormat lcms_format(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Grey8:
            return {TYPE_GRAY_8, false};
        case PixelLayout::GreyAlpha8:
            return {TYPE_GRAYA_8, true};
        case PixelLayout::Rgb8:
            return {TYPE_RGB_8, false};
        case PixelLayout::Rgba8:
            return {TYPE_RGBA_8, true};
        case PixelLayout::Grey16:
            return {TYPE_GRAY_16, false};
        case PixelLayout::GreyAlpha16:
            return {TYPE_GRAYA_16, true};
        case PixelLayout::Rgb16:
            return {TYPE_RGB_16, false};
        case PixelLayout::Rgba16:
            return {TYPE_RGBA_16, true};
        case PixelLayout::RgbF32:
            return {TYPE_RGB_FLT, false};
        case PixelLayout::RgbaF32:
            return {TYPE_RGBA_FLT, true};
    }
    return {TYPE_RGB_8, false};
}

void log_unreadable_profile(std::string_view display_name) {
    log_diagnostic("The colour profile of " + std::string(display_name) + " cannot be read; it is ignored.");
}

}  // namespace

// Answers true also when the profile cannot be read or does not fit the channels, because
// convert_to_srgb leaves the samples alone in those cases too. An empty display_name keeps an
// unreadable profile out of the log. The null test must come first, since the later checks use the
// profile.
bool colour_is_srgb(const ColourSpace& colour, unsigned colour_channels, std::string_view display_name) {
    if (colour.says_nothing()) return true;
    const Profile profile = profile_of(colour, colour_channels);
    if (!profile && !display_name.empty()) log_unreadable_profile(display_name);
    return !profile || !fits(profile.get(), colour_channels) || profile_is_srgb(profile.get(), colour_channels);
}

void convert_to_srgb(Picture& picture, const ColourSpace& colour, std::string_view display_name) {
    if (colour.says_nothing() || picture.samples.empty()) return;
    const unsigned channels = colour_channels_of(picture.layout);
    const Profile source = profile_of(colour, channels);
    if (!source) {
        log_unreadable_profile(display_name);
        return;
    }
    // Another kind of profile (a CMYK one beside inks already turned into RGB) says nothing of these samples.
    if (!fits(source.get(), channels) || profile_is_srgb(source.get(), channels)) return;
    // Grey samples need a grey target, because the source and target formats are the same.
    const Profile target = channels == 1 ? grey_profile(srgb_curve()) : Profile(cmsCreate_sRGBProfile());
    const LcmsFormat format = lcms_format(picture.layout);
    // 8-bit samples take the library's fast matrix-and-curves path; deeper ones are worked out exactly, so that
    // linear-light pictures keep their shadows.
    // No cache: the bands share the transform.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE | (format.alpha ? cmsFLAGS_COPY_ALPHA : 0);
    // Without this flag the library may replace the exact steps with a precomputed approximation.
    if (bytes_per_sample(picture.layout) > 1) flags |= cmsFLAGS_NOOPTIMIZE;
    const Transform transform(
        cmsCreateTransform(source.get(), format.type, target.get(), format.type, INTENT_PERCEPTUAL, flags));
    if (!transform) {
        log_diagnostic("The colour profile of " + std::string(display_name) + " cannot be used; it is ignored.");
        return;
    }
    // In bands on a few threads: a 12-megapixel photo is a tenth of a second on one core.
    const auto row_bytes = cmsUInt32Number(picture.row_bytes());
    // One band per 256 rows, at least 1 and at most 8 or the number of cores. A height of 100
    // gives 0, raised to 1; 3000 gives 11, cut to 8 or fewer.
    const std::uint32_t bands =
        std::clamp<std::uint32_t>(picture.height / k_rows_per_band, 1, std::min(usable_cores(), 8u));
    run_on_workers(bands, [&](std::size_t band) {
        // A band ends where the next begins, so no row is missed or converted twice: 1000 rows in
        // 3 bands split at 333 and 666. The product is formed in 64 bits so it cannot overflow.
        const std::uint32_t top = std::uint32_t(std::uint64_t(picture.height) * band / bands);
        const std::uint32_t end = std::uint32_t(std::uint64_t(picture.height) * (band + 1) / bands);
        std::uint8_t* rows = picture.row(top);
        // Input and output are the same rows, which works because both sides use one format and
        // stride. The final zeros are plane strides, which interleaved samples do not use.
        cmsDoTransformLineStride(transform.get(), rows, rows, picture.width, end - top, row_bytes, row_bytes, 0, 0);
    });
}

}  // namespace corvalind
