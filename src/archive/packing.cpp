// Packing streams: every member's bytes go from the source archive (or from
// memory) through the writer into the output's temporary file as they come,
// so a re-pack holds one buffer, never an archive.

#include "archive/packing.hpp"

#include "archive/archive_members.hpp"
#include "archive/archive_texts.hpp"
#include "archive/gzip.hpp"
#include "archive/tar_writer.hpp"
#include "archive/zip_writer.hpp"
#include "base/file_names.hpp"
#include "base/streamed_output.hpp"

namespace corvalind {
namespace {

constexpr std::size_t k_zip_sink_buffer = 64 * 1024;
constexpr std::size_t k_gzip_sink_buffer = 32 * 1024;

enum class PackFormat { Zip, Tar, TarGz };

// Hands every piece of one member to the sink it is given.
using MemberProducer = std::function<Status(const ByteSink&)>;
// Adds one member: its path, its exact size (a tar header records it first)
// and what streams its bytes.
using AddMember = std::function<Status(std::string_view path, std::uint64_t size, const MemberProducer& produce)>;
// Adds every member in order.
using MemberList = std::function<Status(const AddMember& add)>;

// Runs `members` inside the callback that holds the open output, so the source is read while the
// result is written. The first error from a member, a writer or a sink leaves through that
// callback, and no further member is added.
Result<std::filesystem::path> pack_members(PackFormat format, const std::filesystem::path& folder,
                                           std::string_view stem, const MemberList& members) {
    switch (format) {
        case PackFormat::Zip:
            return write_streamed_output(folder, stem, "zip", [&](int fd) -> Status {
                FileSink sink(fd, k_zip_sink_buffer);
                ZipWriter zip(sink);
                // The size is ignored here, so a caller packing a ZIP need not know it beforehand.
                CV_TRY(members([&](std::string_view path, std::uint64_t, const MemberProducer& produce) {
                    return zip.add_streamed(path, produce);
                }));
                return zip.finish();
            });
        case PackFormat::Tar:
            return write_streamed_output(folder, stem, "tar", [&](int fd) -> Status {
                // Without a buffer each write goes straight to the descriptor, so nothing is left
                // to flush after tar.finish().
                FileSink sink(fd, 0);
                TarWriter tar(sink.as_sink());
                CV_TRY(members([&](std::string_view path, std::uint64_t size, const MemberProducer& produce) {
                    return tar.add_streamed(path, size, produce);
                }));
                return tar.finish();
            });
        case PackFormat::TarGz:
            break;
    }
    return write_streamed_output(folder, stem, "tar.gz", [&](int fd) -> Status {
        // Bytes pass from tar to gzip to sink to file. as_sink() captures the object's address, so
        // each stage must outlive the one declared after it; this order ensures that, as
        // destruction runs backwards.
        FileSink sink(fd, k_gzip_sink_buffer);
        GzipWriter gzip(sink.as_sink());
        TarWriter tar(gzip.as_sink());
        CV_TRY(members([&](std::string_view path, std::uint64_t size, const MemberProducer& produce) {
            return tar.add_streamed(path, size, produce);
        }));
        // The stages end from the inside out: the tar's closing bytes must be compressed before
        // gzip writes its trailer, and the flush then pushes out the up to 32 KiB still gathered
        // in the sink.
        CV_TRY(tar.finish());
        CV_TRY(gzip.finish());
        return sink.flush();
    });
}

// Members keep the order of the vector. An empty entry is added with size 0 and its producer never
// calls the sink. The producer refers to the loop's entry, so `add` has to run it before
// returning.
Status add_entries(const AddMember& add, const std::vector<ArchiveEntry>& entries) {
    for (const ArchiveEntry& entry : entries)
        CV_TRY(add(entry.path, entry.data.size(),
                   [&](const ByteSink& sink) { return entry.data.empty() ? Status() : sink(entry.data); }));
    return {};
}

// Pulls pieces from the reader and pushes them to the sink until an empty piece marks the member's
// end. `bytes` is held by reference and belongs to the current visit, so the producer must not be
// kept beyond it.
MemberProducer pieces_of(MemberBytes& bytes) {
    return [&bytes](const ByteSink& sink) -> Status {
        for (;;) {
            const auto piece = CV_TRY(bytes.next());
            if (piece.empty()) return {};
            CV_TRY(sink(piece));
        }
    };
}

// A GZ without a tar, as its one file named like the archive without ".gz".
Result<std::filesystem::path> convert_single_file_gz(const std::filesystem::path& source, std::string_view name,
                                                     const std::filesystem::path& folder, std::string_view label) {
    const std::string single = archive_folder_name(source);
    const auto gunzip_into = [&](const ByteSink& sink) {
        // Each call starts with a full budget, so for a TAR the measuring pass does not use up
        // what the writing pass needs.
        std::uint64_t budget = k_archive_read_budget;
        return stream_gunzip_file(source, name, budget, sink);
    };
    if (label == "GZ")
        return write_streamed_output(folder, single, "", [&](int fd) {
            return gunzip_into([fd](std::span<const std::uint8_t> piece) { return write_all_bytes(fd, piece); });
        });
    // A tar header records the size first: one pass measures it.
    std::uint64_t size = 0;
    // Only a TAR needs the extra decoding. For a ZIP the size stays 0, which does no harm because
    // that branch of pack_members ignores it.
    if (label == "TAR")
        CV_TRY(gunzip_into([&size](std::span<const std::uint8_t> piece) {
            size += piece.size();
            return Status();
        }));
    return pack_members(label == "TAR" ? PackFormat::Tar : PackFormat::Zip, folder, single,
                        [&](const AddMember& add) { return add(single, size, gunzip_into); });
}

}  // namespace

// The three functions below differ only in the format passed on; the entries are already in memory
// and are read, not changed.
Result<std::filesystem::path> pack_entries_into_zip(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries) {
    return pack_members(PackFormat::Zip, folder, stem, [&](const AddMember& add) { return add_entries(add, entries); });
}

Result<std::filesystem::path> pack_entries_into_tar(const std::filesystem::path& folder, std::string_view stem,
                                                    const std::vector<ArchiveEntry>& entries) {
    return pack_members(PackFormat::Tar, folder, stem, [&](const AddMember& add) { return add_entries(add, entries); });
}

Result<std::filesystem::path> pack_entries_into_tar_gz(const std::filesystem::path& folder, std::string_view stem,
                                                       const std::vector<ArchiveEntry>& entries) {
    return pack_members(PackFormat::TarGz, folder, stem,
                        [&](const AddMember& add) { return add_entries(add, entries); });
}

Result<std::filesystem::path> convert_archive_to_target(const std::filesystem::path& source,
                                                        const TargetLabel& target) {
    const std::string name = file_name_or_default(source);
    std::filesystem::path folder = source.parent_path();
    // A bare name such as "a.zip" has an empty parent path, which stands for the current
    // directory.
    if (folder.empty()) folder = ".";
    const ArchiveKind kind = archive_kind_of_name(source);
    if (kind == ArchiveKind::None) return error(archive_texts::cannot_convert(name, target.written()));
    const std::string& label = target.key();
    // Unknown targets are turned away before the source is opened, since the gzip test below may
    // decode all of it.
    if (label != "ZIP" && label != "TAR" && label != "GZ") return error(archive_texts::cannot_convert(name, label));

    std::uint64_t budget = k_archive_read_budget;
    // The test takes the budget by value, so the walk below still starts with the full amount. It
    // decodes the stream to its end: a broken stream is returned as an error here, while a sound
    // one without tar files takes the single-file route.
    if (kind == ArchiveKind::Gz && !CV_TRY(gz_holds_tar_files(source, name, budget)))
        return convert_single_file_gz(source, name, folder, label);

    // GZ of a gzipped tar is the tar itself; of a ZIP or a TAR, a TAR.GZ.
    const bool gzipped_tar = kind == ArchiveKind::TarGz || kind == ArchiveKind::Gz;
    // For example, a .tar.gz source with target GZ becomes a plain tar, while a .zip with the same
    // target becomes a TAR.GZ.
    const PackFormat format = label == "ZIP"   ? PackFormat::Zip
                              : label == "TAR" ? PackFormat::Tar
                              : gzipped_tar    ? PackFormat::Tar
                                               : PackFormat::TarGz;
    // The walk drives everything: for each member found, the visitor calls `add`, whose writer
    // draws the content through pieces_of before the walk moves on. Only the current piece is
    // held, and the budget is shared by all members of the archive.
    return pack_members(format, folder, archive_folder_name(source), [&](const AddMember& add) {
        return walk_archive_members(source, kind, name, budget, [&](const ArchiveMember& member, MemberBytes& bytes) {
            return add(member.path, member.size, pieces_of(bytes));
        });
    });
}

}  // namespace corvalind
