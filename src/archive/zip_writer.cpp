/*
 * Builds a ZIP archive front to back in a FileSink: a header and data for each member, then the
 * central directory. Adding a member starts in begin_member(), which claims the name and writes
 * the header; the data follows, and header fields unknown before compression are patched in place.
 * A member joins m_members only after all its steps succeed, and finish(), called last, writes the
 * directory from that list. Member sizes and offsets stay within 32 bits; only the end records can
 * switch to Zip64.
 */
#include "archive/zip_writer.hpp"
#include "base/refusals.hpp"

namespace corvalind {
namespace {

constexpr std::uint16_t k_dos_date_1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t k_dos_time_midnight = 0;
// High byte 3 marks the host as Unix, so readers find the file mode in the upper half of the
// external attributes; low byte 20 means ZIP version 2.0.
constexpr std::uint16_t k_made_by_unix = (3 << 8) | 20;
constexpr std::uint32_t k_regular_file_0644 = 0100644u << 16;
constexpr std::uint64_t k32BitLimit = 0xFFFFFFFFu;

// Collects a record's fields lowest byte first, as ZIP stores them: u32(0x04034b50) appends 50 4b
// 03 04.
class Bytes {
public:
    Bytes& u16(std::uint16_t v) {
        m_data.push_back(std::uint8_t(v));
        m_data.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    Bytes& u64(std::uint64_t v) { return u32(std::uint32_t(v)).u32(std::uint32_t(v >> 32)); }
    Bytes& text(std::string_view s) {
        m_data.insert(m_data.end(), s.begin(), s.end());
        return *this;
    }
    std::span<const std::uint8_t> span() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

std::uint16_t version_needed(std::uint16_t method) { return method == 8 ? 20 : 10; }

}  // namespace

Status ZipWriter::add(std::string_view name, std::string_view text, ZipMethod method) {
    return add(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
               method);
}

Result<ZipWriter::Member> ZipWriter::begin_member(std::string_view name, std::uint16_t method, std::uint32_t crc,
                                                  std::uint64_t size) {
    // emplace() tests and claims the name in one step, so it stays taken even if adding the member
    // fails later.
    if (!m_names.emplace(name).second) return error("invalid Zip archive: Duplicate filename: " + std::string(name));
    if (name.size() > 0xFFFF) return error("invalid Zip archive: file name too long: " + std::string(name));
    // The position is checked too, because the directory stores the header's offset in 32 bits.
    if (size > k32BitLimit || m_sink.position() > k32BitLimit) return error(refusal_text(k_refuse_zip_too_large));

    Member member;
    member.name = std::string(name);
    member.method = method;
    member.flags = 0;
    for (unsigned char c : name)
        if (c >= 0x80) member.flags = 1 << 11;  // the name is UTF-8
    member.crc = crc;
    member.size = std::uint32_t(size);
    // Final for a stored member; for a deflated one it only holds the place until the patch.
    member.compressed_size = member.size;
    member.offset = std::uint32_t(m_sink.position());

    Bytes header;
    header.u32(0x04034b50).u16(version_needed(member.method)).u16(member.flags).u16(member.method);
    header.u16(k_dos_time_midnight).u16(k_dos_date_1980).u32(member.crc).u32(member.compressed_size).u32(member.size);
    header.u16(std::uint16_t(name.size())).u16(0).text(name);
    CV_TRY(m_sink.write(header.span()));
    return member;
}

Status ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data, ZipMethod method) {
    auto begun = CV_TRY(begin_member(name, method == ZipMethod::Deflate ? 8 : 0, crc32_of(data), data.size()));
    Member member = std::move(begun);

    if (member.method == 0) {
        CV_TRY(m_sink.write(data));
    } else {
        const std::uint64_t start = m_sink.position();
        CV_TRY(m_deflate.write(data));
        // Must come before the position is read, so that the count includes what the stream writes
        // at its end.
        CV_TRY(m_deflate.finish());
        const std::uint64_t compressed = m_sink.position() - start;
        if (compressed > k32BitLimit) return error(refusal_text(k_refuse_zip_too_large));
        member.compressed_size = std::uint32_t(compressed);
        Bytes patch;
        patch.u32(member.compressed_size);
        // The compressed size lies 18 bytes into the header: signature 4, five 2-byte fields, CRC
        // 4.
        CV_TRY(m_sink.write_at(member.offset + 18, patch.span()));
    }
    m_members.push_back(std::move(member));
    return {};
}

Status ZipWriter::add_streamed(std::string_view name, const std::function<Status(const ByteSink&)>& produce) {
    auto begun = CV_TRY(begin_member(name, 8, 0, 0));
    Member member = std::move(begun);

    const std::uint64_t start = m_sink.position();
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    // The CRC carries over from piece to piece, and the total is checked before each write, so an
    // oversized member stops at the piece that crosses the limit.
    CV_TRY(produce([&](std::span<const std::uint8_t> piece) -> Status {
        crc = crc32_of(piece, crc);
        size += piece.size();
        if (size > k32BitLimit) return error(refusal_text(k_refuse_zip_too_large));
        return m_deflate.write(piece);
    }));
    CV_TRY(m_deflate.finish());
    const std::uint64_t compressed = m_sink.position() - start;
    if (compressed > k32BitLimit) return error(refusal_text(k_refuse_zip_too_large));
    member.crc = crc;
    member.size = std::uint32_t(size);
    member.compressed_size = std::uint32_t(compressed);
    Bytes patch;
    patch.u32(member.crc).u32(member.compressed_size).u32(member.size);
    // CRC, compressed size and size are adjacent from byte 14, so one 12-byte write replaces the
    // zeros begin_member() wrote.
    CV_TRY(m_sink.write_at(member.offset + 14, patch.span()));
    m_members.push_back(std::move(member));
    return {};
}

Status ZipWriter::finish() {
    const std::uint64_t directory_offset = m_sink.position();
    if (directory_offset > k32BitLimit) return error(refusal_text(k_refuse_zip_too_large));
    for (const Member& m : m_members) {
        Bytes entry;
        entry.u32(0x02014b50).u16(k_made_by_unix).u16(version_needed(m.method)).u16(m.flags).u16(m.method);
        entry.u16(k_dos_time_midnight).u16(k_dos_date_1980).u32(m.crc).u32(m.compressed_size).u32(m.size);
        entry.u16(std::uint16_t(m.name.size())).u16(0).u16(0).u16(0).u16(0).u32(k_regular_file_0644).u32(m.offset);
        entry.text(m.name);
        CV_TRY(m_sink.write(entry.span()));
    }
    const std::uint64_t directory_end = m_sink.position();
    const std::uint64_t directory_size = directory_end - directory_offset;
    const std::uint64_t count = m_members.size();
    const bool zip64 = count > 0xFFFF || directory_end > k32BitLimit;
    Bytes end;
    if (zip64) {
        // The 44 counts the bytes after the size field itself: 2 + 2 + 4 + 4, then four 8-byte
        // numbers.
        end.u32(0x06064b50).u64(44).u16(k_made_by_unix).u16(45).u32(0).u32(0);
        end.u64(count).u64(count).u64(directory_size).u64(directory_offset);
        // The locator points at directory_end because the Zip64 record starts right there.
        end.u32(0x07064b50).u32(0).u64(directory_end).u32(1);
    }
    // With 70000 members this field holds 0xFFFF, which sends readers to the Zip64 record for the
    // real count.
    const std::uint16_t short_count = zip64 ? 0xFFFF : std::uint16_t(count);
    end.u32(0x06054b50).u16(0).u16(0).u16(short_count).u16(short_count);
    end.u32(directory_size > k32BitLimit ? 0xFFFFFFFFu : std::uint32_t(directory_size));
    end.u32(std::uint32_t(directory_offset)).u16(0);
    CV_TRY(m_sink.write(end.span()));
    return m_sink.flush();
}

}  // namespace corvalind
