#include "convert/deflate_runs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalind {

namespace {

constexpr unsigned k_symbols = 286;  // literals, end of block, run lengths
constexpr unsigned k_end_of_block = 256;
constexpr unsigned k_code_bits = 15;  // the longest literal or length code
constexpr unsigned k_length_code_bits = 7;  // the longest code of the code lengths' own code
constexpr std::size_t k_block_bytes = std::size_t(1) << 16;
constexpr std::size_t k_max_run = 258;

// The length symbols' bases and extra bits, and the order in which the code
// lengths' own code lengths are sent (RFC 1951, 3.2.5 and 3.2.7).
constexpr std::uint16_t k_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t k_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t k_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct RunSymbol {
    std::uint16_t symbol = 0;
    std::uint8_t extra_bits = 0;
    std::uint16_t extra = 0;
};

constexpr std::array<RunSymbol, k_max_run + 1> make_run_symbols() {
    std::array<RunSymbol, k_max_run + 1> table{};
    for (unsigned length = 3; length <= k_max_run; ++length) {
        unsigned i = 28;
        while (k_length_base[i] > length) --i;
        table[length] = {std::uint16_t(257 + i), k_length_extra[i], std::uint16_t(length - k_length_base[i])};
    }
    return table;
}
constexpr std::array<RunSymbol, k_max_run + 1> k_run_symbols = make_run_symbols();

// Bits packed from the lowest up, as deflate packs them, into a buffer
// sized beforehand with 8 bytes to spare: up to 57 bits gather before each
// flush, which stores 8 bytes at once and keeps the bits that make no
// whole byte yet.
class BitSink {
public:
    explicit BitSink(std::uint8_t* at) : m_at(at) {}

    void add(std::uint64_t value, unsigned bits) {  // at most 57 bits since the last flush
        m_bits |= value << m_count;
        m_count += bits;
    }
    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_at, &m_bits, 8);
        } else {
            for (int i = 0; i < 8; ++i) m_at[i] = std::uint8_t(m_bits >> (8 * i));
        }
        m_at += m_count >> 3;
        m_bits = (m_count & ~7u) == 64 ? 0 : m_bits >> (m_count & ~7u);
        m_count &= 7;
    }
    void put(std::uint32_t value, unsigned bits) {  // at most 32 bits
        add(value, bits);
        flush();
    }
    // The bits so far padded with zeros to a whole byte.
    void align() {
        flush();
        if (m_count > 0) *m_at++ = std::uint8_t(m_bits);
        m_bits = 0;
        m_count = 0;
    }
    std::uint8_t* at() const { return m_at; }

private:
    std::uint8_t* m_at;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// Huffman's code lengths for `freq`, the longer ones than `limit` shortened
// by moving codes up the tree until the code is complete again. Every symbol
// counted gets a code, and at least two symbols get one: the decoders
// refuse a code of one length-1 symbol in some of the trees. The tree is
// made from the symbols sorted by weight with two queues, the leaves and
// the joined nodes, which come out lightest first: no heap, as a block's
// codes are made a thousand times a picture.
void code_lengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
    std::fill(lengths, lengths + n, std::uint8_t(0));
    std::array<std::uint16_t, k_symbols> coded;
    unsigned m = 0;
    for (unsigned s = 0; s < n; ++s)
        if (freq[s]) coded[m++] = std::uint16_t(s);
    for (unsigned s = 0; m < 2 && s < n; ++s)
        if (!freq[s]) coded[m++] = std::uint16_t(s);
    auto weight = [&](unsigned s) {
        return std::uint64_t(std::max<std::uint32_t>(freq[s], 1));
    };
    // Lightest first; of equal weights the later symbol first, so that read
    // backwards the heaviest come first and equal ones in symbol order. As
    // one key, the weight above the symbol counted down: plain integers
    // sort quicker than a comparison through the counts.
    std::array<std::uint64_t, k_symbols> keys;
    for (unsigned i = 0; i < m; ++i) keys[i] = weight(coded[i]) << 9 | (511u - coded[i]);
    std::sort(keys.begin(), keys.begin() + m);
    for (unsigned i = 0; i < m; ++i) coded[i] = std::uint16_t(511u - (keys[i] & 511u));

    std::array<std::uint64_t, 2 * k_symbols> node_weight;
    std::array<std::uint16_t, 2 * k_symbols> parent;
    for (unsigned i = 0; i < m; ++i) node_weight[i] = weight(coded[i]);
    unsigned leaf = 0, joined = m, made = m;
    auto lightest = [&] {
        if (leaf < m && (joined >= made || node_weight[leaf] <= node_weight[joined])) return leaf++;
        return joined++;
    };
    while (made < 2 * m - 1) {
        const unsigned a = lightest(), b = lightest();
        node_weight[made] = node_weight[a] + node_weight[b];
        parent[a] = parent[b] = std::uint16_t(made);
        ++made;
    }
    // A parent always comes after its children: depths from the root down.
    std::array<std::uint8_t, 2 * k_symbols> depth;
    depth[made - 1] = 0;
    for (unsigned k = made - 1; k-- > 0;) depth[k] = std::uint8_t(std::min<unsigned>(depth[parent[k]] + 1, 255));

    std::array<std::uint32_t, k_code_bits + 1> count{};
    for (unsigned i = 0; i < m; ++i) ++count[std::min<unsigned>(depth[i], limit)];
    std::uint64_t kraft = 0;
    for (unsigned bits = 1; bits <= limit; ++bits) kraft += std::uint64_t(count[bits]) << (limit - bits);
    while (kraft > (std::uint64_t(1) << limit)) {
        --count[limit];
        for (unsigned bits = limit - 1; bits > 0; --bits)
            if (count[bits]) {
                --count[bits];
                count[bits + 1] += 2;
                break;
            }
        --kraft;
    }
    // The shortest codes to the most frequent symbols.
    unsigned next = m;
    for (unsigned bits = 1; bits <= limit; ++bits)
        for (std::uint32_t k = 0; k < count[bits]; ++k) lengths[coded[--next]] = std::uint8_t(bits);
}

constexpr std::array<std::uint8_t, 256> make_reversed_bytes() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned reversed = 0;
        for (unsigned b = 0; b < 8; ++b) reversed |= ((v >> b) & 1u) << (7 - b);
        table[v] = std::uint8_t(reversed);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> k_reversed_bytes = make_reversed_bytes();

// The canonical codes of the lengths, bit-reversed for packing from the lowest bit.
void canonical_codes(const std::uint8_t* lengths, unsigned n, std::uint16_t* codes) {
    std::array<unsigned, k_code_bits + 2> count{}, next{};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    unsigned code = 0;
    for (unsigned bits = 1; bits <= k_code_bits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned bits = lengths[s];
        if (!bits) continue;
        const unsigned value = next[bits]++;
        const unsigned reversed = unsigned(k_reversed_bytes[value & 0xFF]) << 8 | k_reversed_bytes[(value >> 8) & 0xFF];
        codes[s] = std::uint16_t(reversed >> (16 - bits));
    }
}

// A token: a literal byte below 256, else 256 plus a run's length.
constexpr unsigned k_tokens = 256 + k_max_run + 1;

// The first position in [from, to) where a run of three or more of the
// byte before starts (from > 0), or `to`: everything before it is
// literals. Sixteen positions are compared with the bytes before them at
// once; most of a photo's bytes start no run.
std::size_t next_run_start(const std::uint8_t* d, std::size_t from, std::size_t to) {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= to; i += 14) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 1));
        // Bit k set where d[i + k] equals the byte before it.
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
        const unsigned starts = same & (same >> 1) & (same >> 2) & 0x3FFFu;
        if (starts) return i + unsigned(std::countr_zero(starts));
    }
#endif
    for (; i + 3 <= to; ++i)
        if (d[i] == d[i - 1] && d[i + 1] == d[i - 1] && d[i + 2] == d[i - 1]) return i;
    return to;
}

// One counted byte per table in turn: the four counts of one byte do not
// wait on each other.
void count_bytes(const std::uint8_t* d, std::size_t n, std::uint32_t* freq) {
    std::uint32_t counts[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[0][d[i]];
        ++counts[1][d[i + 1]];
        ++counts[2][d[i + 2]];
        ++counts[3][d[i + 3]];
    }
    for (; i < n; ++i) ++counts[0][d[i]];
    for (unsigned b = 0; b < 256; ++b) freq[b] += counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
}

struct Run {
    std::uint32_t at = 0;  // where in the block it starts
    std::uint16_t length = 0;
};

// A block's codes and how many bits each literal or run takes.
struct BlockCodes {
    std::uint32_t bits[k_tokens];  // a literal's code below 256, else a run's whole code
    std::uint8_t count[k_tokens];
    std::uint8_t longest_literal = 0;
};

// The block's code lengths, the code of the code lengths, and each token's
// whole code: a run's length code, its extra bits, then distance code 0 (a
// zero bit).
void write_block_head(BitSink& sink, std::uint32_t* freq, BlockCodes& out) {
    freq[k_end_of_block] = 1;
    std::uint8_t lengths[k_symbols];
    std::uint16_t codes[k_symbols] = {};
    code_lengths(freq, k_symbols, k_code_bits, lengths);
    canonical_codes(lengths, k_symbols, codes);
    unsigned literal_count = k_symbols;
    while (literal_count > 257 && lengths[literal_count - 1] == 0) --literal_count;

    // Runs reach one byte back: distance code 0 alone, one bit long.
    std::uint8_t sequence[k_symbols + 1];
    std::copy(lengths, lengths + literal_count, sequence);
    sequence[literal_count] = 1;
    const unsigned sequence_count = literal_count + 1;
    std::uint32_t length_freq[19] = {};
    for (unsigned i = 0; i < sequence_count; ++i) ++length_freq[sequence[i]];
    std::uint8_t length_lengths[19];
    std::uint16_t length_codes[19] = {};
    code_lengths(length_freq, 19, k_length_code_bits, length_lengths);
    canonical_codes(length_lengths, 19, length_codes);
    unsigned order_count = 19;
    while (order_count > 4 && length_lengths[k_length_order[order_count - 1]] == 0) --order_count;

    sink.put(0, 1);  // not the final block
    sink.put(2, 2);  // dynamic codes
    sink.put(literal_count - 257, 5);
    sink.put(0, 5);  // one distance code
    sink.put(order_count - 4, 4);
    for (unsigned i = 0; i < order_count; ++i) sink.put(length_lengths[k_length_order[i]], 3);
    for (unsigned i = 0; i < sequence_count; ++i) sink.put(length_codes[sequence[i]], length_lengths[sequence[i]]);

    out.longest_literal = 0;
    for (unsigned t = 0; t < 256; ++t) {
        out.bits[t] = codes[t], out.count[t] = lengths[t];
        out.longest_literal = std::max(out.longest_literal, lengths[t]);
    }
    for (unsigned length = 3; length <= k_max_run; ++length) {
        const RunSymbol& run = k_run_symbols[length];
        out.bits[256 + length] = codes[run.symbol] | (std::uint32_t(run.extra) << lengths[run.symbol]);
        out.count[256 + length] = std::uint8_t(lengths[run.symbol] + run.extra_bits + 1);
    }
    out.bits[k_end_of_block] = codes[k_end_of_block], out.count[k_end_of_block] = lengths[k_end_of_block];
}

// Literals [p, end) of a block: four codes between flushes when none is
// longer than 14 bits (56 of the 57 a flush allows), else three. The sink
// is worked on in a copy of its own: through the reference every byte
// stored would make the compiler load it again.
void write_literals(BitSink& sink, const BlockCodes& c, const std::uint8_t* p, const std::uint8_t* end) {
    BitSink local = sink;
    if (c.longest_literal <= 14) {
        for (; p + 4 <= end; p += 4) {
            local.add(c.bits[p[0]], c.count[p[0]]);
            local.add(c.bits[p[1]], c.count[p[1]]);
            local.add(c.bits[p[2]], c.count[p[2]]);
            local.add(c.bits[p[3]], c.count[p[3]]);
            local.flush();
        }
    } else {
        for (; p + 3 <= end; p += 3) {
            local.add(c.bits[p[0]], c.count[p[0]]);
            local.add(c.bits[p[1]], c.count[p[1]]);
            local.add(c.bits[p[2]], c.count[p[2]]);
            local.flush();
        }
    }
    for (; p < end; ++p) local.put(c.bits[*p], c.count[*p]);
    sink = local;
}

// How many of the bytes from d[i] on, up to `most`, equal `byte`.
std::size_t run_length(const std::uint8_t* d, std::size_t i, std::size_t most, std::uint8_t byte) {
    std::size_t run = 0;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(char(byte));
    for (; run + 16 <= most; run += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + run));
        const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, same))) & 0xFFFFu;
        if (differ) return run + unsigned(std::countr_zero(differ));
    }
#endif
    while (run < most && d[i + run] == byte) ++run;
    return run;
}

}  // namespace

std::size_t deflate_runs(std::span<const std::uint8_t> data, bool last, SampleBuffer& out) {
    const std::size_t n = data.size();
    // A literal code is at most 15 bits, a run at most 21 bits for 3 bytes or
    // more; a block's codes take under 300 bytes; the sink stores 8 bytes at
    // a time.
    const std::size_t bound = (n * 15 + 7) / 8 + 24 + (n / k_block_bytes + 1) * 320;
    if (out.size() < bound) out.resize(bound);
    BitSink sink(out.data());
    const std::uint8_t* d = data.data();
    std::vector<Run> runs;
    BlockCodes codes;
    for (std::size_t from = 0; from < n; from += k_block_bytes) {
        const std::size_t to = std::min(n, from + k_block_bytes);
        // Every byte counted as a literal, then the runs' bytes taken back
        // out: a photo's block has few runs.
        std::uint32_t freq[k_symbols] = {};
        count_bytes(d + from, to - from, freq);
        runs.clear();
        for (std::size_t i = std::max<std::size_t>(from, 1); i < to;) {
            i = next_run_start(d, i, to);
            if (i >= to) break;
            const std::size_t most = std::min(k_max_run, to - i);
            const std::size_t run = run_length(d, i, most, d[i - 1]);
            runs.push_back({std::uint32_t(i - from), std::uint16_t(run)});
            freq[d[i - 1]] -= std::uint32_t(run);
            ++freq[k_run_symbols[run].symbol];
            i += run;
        }
        write_block_head(sink, freq, codes);
        const std::uint8_t* at = d + from;
        for (const Run& r : runs) {
            write_literals(sink, codes, at, d + from + r.at);
            sink.put(codes.bits[256 + r.length], codes.count[256 + r.length]);
            at = d + from + r.at + r.length;
        }
        write_literals(sink, codes, at, d + to);
        sink.put(codes.bits[k_end_of_block], codes.count[k_end_of_block]);
    }
    // An empty stored block ends on a whole byte, final or not.
    sink.put(last ? 1 : 0, 1);
    sink.put(0, 2);
    sink.align();
    sink.put(0x0000, 16);
    sink.put(0xFFFF, 16);
    sink.align();
    return std::size_t(sink.at() - out.data());
}

}  // namespace corvalind
