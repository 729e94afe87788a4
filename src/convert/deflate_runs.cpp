#include "convert/deflate_runs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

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
// refuse a code of one length-1 symbol in some of the trees.
void code_lengths(const std::uint32_t* freq, unsigned n, unsigned limit, std::uint8_t* lengths) {
    std::fill(lengths, lengths + n, std::uint8_t(0));
    std::vector<unsigned> coded;
    for (unsigned s = 0; s < n; ++s)
        if (freq[s]) coded.push_back(s);
    for (unsigned s = 0; coded.size() < 2 && s < n; ++s)
        if (!freq[s]) coded.push_back(s);
    std::sort(coded.begin(), coded.end());
    auto weight = [&](unsigned s) {
        return std::uint64_t(std::max<std::uint32_t>(freq[s], 1));
    };

    struct Node {
        std::uint64_t weight;
        std::size_t parent;
    };
    std::vector<Node> nodes;
    using Entry = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> lightest;
    for (unsigned s : coded) {
        lightest.push({weight(s), nodes.size()});
        nodes.push_back({weight(s), 0});
    }
    while (lightest.size() > 1) {
        const Entry a = lightest.top();
        lightest.pop();
        const Entry b = lightest.top();
        lightest.pop();
        nodes[a.second].parent = nodes[b.second].parent = nodes.size();
        lightest.push({a.first + b.first, nodes.size()});
        nodes.push_back({a.first + b.first, 0});
    }
    // A parent always comes after its children: depths from the root down.
    std::vector<unsigned> depth(nodes.size(), 0);
    for (std::size_t k = nodes.size() - 1; k-- > 0;) depth[k] = depth[nodes[k].parent] + 1;

    std::array<std::uint32_t, k_code_bits + 1> count{};
    for (std::size_t leaf = 0; leaf < coded.size(); ++leaf) ++count[std::min(depth[leaf], limit)];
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
    std::vector<unsigned> by_weight = coded;
    std::stable_sort(by_weight.begin(), by_weight.end(), [&](unsigned a, unsigned b) { return weight(a) > weight(b); });
    std::size_t next = 0;
    for (unsigned bits = 1; bits <= limit; ++bits)
        for (std::uint32_t k = 0; k < count[bits]; ++k) lengths[by_weight[next++]] = std::uint8_t(bits);
}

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
        unsigned value = next[bits]++, reversed = 0;
        for (unsigned b = 0; b < bits; ++b, value >>= 1) reversed = (reversed << 1) | (value & 1);
        codes[s] = std::uint16_t(reversed);
    }
}

std::uint64_t load_little(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// How many of the bytes at `at` (up to 6) come before the first that
// starts a run of three or more of the byte before it, the eight bytes
// from at[-1] to at[6] read at once: the coder's literals up to there.
unsigned literals_before_run(const std::uint8_t* at) {
    // Byte k of `same` is zero where at[k] equals at[k - 1].
    const std::uint64_t same = load_little(at) ^ load_little(at - 1);
    constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of byte k set where byte k of `same` is zero.
    const std::uint64_t zero = ~(((same & low) + low) | same | low);
    const std::uint64_t starts = zero & (zero >> 8) & (zero >> 16) & 0x0000808080808080ull;
    return starts ? unsigned(std::countr_zero(starts)) / 8 : 6;
}

// A token: a literal byte below 256, else 256 plus a run's length.
constexpr unsigned k_tokens = 256 + k_max_run + 1;

// One block of tokens whose symbols were counted in `freq`.
void write_block(BitSink& sink, const std::uint16_t* tokens, std::size_t count, std::uint32_t* freq) {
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

    // Every token's whole code at once: a run's length code, its extra
    // bits, then distance code 0 (a zero bit). At most 21 bits, so two go
    // in before each flush.
    std::uint32_t token_bits[k_tokens];
    std::uint8_t token_count[k_tokens];
    for (unsigned t = 0; t < 256; ++t) token_bits[t] = codes[t], token_count[t] = lengths[t];
    for (unsigned length = 3; length <= k_max_run; ++length) {
        const RunSymbol& run = k_run_symbols[length];
        token_bits[256 + length] = codes[run.symbol] | (std::uint32_t(run.extra) << lengths[run.symbol]);
        token_count[256 + length] = std::uint8_t(lengths[run.symbol] + run.extra_bits + 1);
    }
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        sink.add(token_bits[tokens[i]], token_count[tokens[i]]);
        sink.add(token_bits[tokens[i + 1]], token_count[tokens[i + 1]]);
        sink.flush();
    }
    if (i < count) sink.put(token_bits[tokens[i]], token_count[tokens[i]]);
    sink.put(codes[k_end_of_block], lengths[k_end_of_block]);
}

}  // namespace

std::size_t deflate_runs(std::span<const std::uint8_t> data, bool last, std::vector<std::uint8_t>& out) {
    const std::size_t n = data.size();
    // A literal code is at most 15 bits, a run at most 21 bits for 3 bytes or
    // more; a block's codes take under 300 bytes; the sink stores 8 bytes at
    // a time.
    const std::size_t bound = (n * 15 + 7) / 8 + 24 + (n / k_block_bytes + 1) * 320;
    if (out.size() < bound) out.resize(bound);
    BitSink sink(out.data());
    std::vector<std::uint16_t> tokens(std::min(n, k_block_bytes));
    const std::uint8_t* d = data.data();
    for (std::size_t from = 0; from < n; from += k_block_bytes) {
        const std::size_t to = std::min(n, from + k_block_bytes);
        std::uint32_t freq[k_symbols] = {};
        std::uint16_t* t = tokens.data();
        for (std::size_t i = from; i < to;) {
            // Eight bytes at a time where no run of three starts: most of a
            // photo's bytes are literals.
            if (i > 0 && i + 8 <= to) {
                const unsigned literals = literals_before_run(d + i);
                for (unsigned k = 0; k < literals; ++k) {
                    ++freq[d[i + k]];
                    t[k] = d[i + k];
                }
                t += literals;
                i += literals;
                if (literals == 6) continue;
            }
            if (i > 0 && d[i] == d[i - 1]) {
                const std::size_t most = std::min(k_max_run, to - i);
                std::size_t run = 1;
                while (run < most && d[i + run] == d[i - 1]) ++run;
                if (run >= 3) {
                    *t++ = std::uint16_t(256 + run);
                    ++freq[k_run_symbols[run].symbol];
                    i += run;
                    continue;
                }
            }
            ++freq[d[i]];
            *t++ = d[i++];
        }
        write_block(sink, tokens.data(), std::size_t(t - tokens.data()), freq);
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
