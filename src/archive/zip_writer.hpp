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
    // The central directory and the end record.
    Status finish();

private:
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
