#include "archive/packing.hpp"

#include "archive/archive_texts.hpp"
#include "archive/gzip.hpp"
#include "base/streamed_output.hpp"
#include "archive/tar_writer.hpp"
#include "archive/zip_writer.hpp"
#include "base/output_files.hpp"
#include "base/text_case.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_zip_sink_buffer = 64 * 1024;
constexpr std::size_t k_gzip_sink_buffer = 32 * 1024;

Status write_tar_stream(TarWriter& tar, const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries) CV_TRY(tar.add_file(entry.path, entry.data));
    return tar.finish();
}

}  // namespace

Result<std::filesystem::path> pack_entries_into_zip(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries) {
    return write_streamed_output(folder, stem, "zip", [&](int fd) -> Status {
        FileSink sink(fd, k_zip_sink_buffer);
        ZipWriter zip(sink);
        for (const ArchiveEntry& entry : entries) CV_TRY(zip.add(entry.path, entry.data));
        return zip.finish();
    });
}

Result<std::filesystem::path> pack_entries_into_tar(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries) {
    return write_streamed_output(folder, stem, "tar", [&](int fd) -> Status {
        FileSink sink(fd, 0);
        TarWriter tar(sink.as_sink());
        return write_tar_stream(tar, entries);
    });
}

Result<std::filesystem::path> pack_entries_into_tar_gz(const std::filesystem::path& folder, std::string_view stem,
                                                       const std::vector<ArchiveEntry>& entries) {
    return write_streamed_output(folder, stem, "tar.gz", [&](int fd) -> Status {
        FileSink sink(fd, k_gzip_sink_buffer);
        GzipWriter gzip(sink.as_sink());
        TarWriter tar(gzip.as_sink());
        CV_TRY(write_tar_stream(tar, entries));
        CV_TRY(gzip.finish());
        return sink.flush();
    });
}

Result<std::filesystem::path> convert_archive_to_target(const std::filesystem::path& source, std::string_view target) {
    const std::string name = file_name_or_default(source);
    std::filesystem::path folder = source.parent_path();
    if (folder.empty()) folder = ".";
    const ArchiveKind kind = archive_kind_of_name(source);
    if (kind == ArchiveKind::None) return error(archive_texts::cannot_convert(name, target));
    const std::string label = ascii_upper(target);
    if (label != "ZIP" && label != "TAR" && label != "GZ") return error(archive_texts::cannot_convert(name, label));

    std::uint64_t budget = k_archive_read_budget;
    auto contents = CV_TRY(read_archive_entries(source, kind, name, budget));
    const std::string stem = archive_folder_name(source);
    const std::vector<ArchiveEntry>& entries = contents.entries;

    if (label == "ZIP") return pack_entries_into_zip(folder, stem, entries);
    if (label == "TAR") return pack_entries_into_tar(folder, stem, entries);
    if (contents.single_file_gz) return write_output_file(folder, entries.front().path, "", entries.front().data);
    if (contents.from_gzipped_tar) return pack_entries_into_tar(folder, stem, entries);
    return pack_entries_into_tar_gz(folder, stem, entries);
}

}  // namespace corvalind
