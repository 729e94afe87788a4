#pragma once
// Our ZIP writer, shared by archive packing and the DOCX and EPUB builders:
// members stored or deflated at level 6, dated 1980-01-01 00:00:00, recorded
// as regular files of mode 0644, with no extra fields. The bytes stream into
// the sink; each local header is patched once its member is compressed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/file_sink.hpp"
#include "archive/gzip.hpp"

namespace corvalind {

enum class ZipMethod { Stored, Deflate };

class ZipWriter {
public:
    // Writes from the sink's current position on; the sink outlives the writer.
    explicit ZipWriter(FileSink& sink) : m_sink(sink), m_deflate(sink.as_sink()) {}

    // A second member of the same name is refused with
    // "invalid Zip archive: Duplicate filename: {name}".
    Status add(std::string_view name, std::span<const std::uint8_t> data, ZipMethod method = ZipMethod::Deflate);
    Status add(std::string_view name, std::string_view text, ZipMethod method = ZipMethod::Deflate);
    // A deflated member whose bytes come in pieces, so a large one never sits
    // whole in memory: `produce` hands every piece to the sink it is given.
    Status add_streamed(std::string_view name, const std::function<Status(const ByteSink&)>& produce);
    // The central directory and the end record.
    Status finish();

private:
    struct Member;
    // Checks the name and writes the local header; sizes and CRC as known.
    Result<Member> begin_member(std::string_view name, std::uint16_t method, std::uint32_t crc, std::uint64_t size);

    struct Member {
        std::string name;
        std::uint16_t method;
        std::uint16_t flags;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint32_t offset;
    };
    FileSink& m_sink;
    DeflateStream m_deflate;
    std::vector<Member> m_members;
    std::unordered_set<std::string> m_names;
};

}  // namespace corvalind
