#include "construction/min_weight.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "construction/encoder.hpp"

// Positions and u-indices are n-bit vectors. Row i of G is the indicator of
// {j : j ⊆ i}: as a Boolean function of y = complement of j it is the monomial
// over the variables where i has a 0 (its "monomial mask" g = ~i), of degree
// |g| and weight 2^(n - |g|). The code is the span of its rows' monomials.
//
// A codeword of weight 2^(n - r), r the largest degree, is the indicator of an
// affine subspace of codimension r, {y : A y = c} with A of rank r (the minimum
// weight words of the Reed-Muller code of order r, which holds the code). Its
// reduced echelon form with pivots f (an r-set of variables) and the free
// entries of pivot p only at non-pivot columns q < p is unique, and the
// indicator's expansion holds the monomial of f with coefficient 1 and
// otherwise only monomials below f in the order "drop a variable, or move one
// to a lower free index". So the minimum-weight words split into families by
// their leading monomial f, which is a max-degree row of the code; where the
// code holds every monomial below f, all 2^(r + lambda_f) members of the family
// are codewords (lambda_f: the number of free entries), else they are searched.

namespace vardek {
namespace {

__extension__ typedef unsigned __int128 wide_count;

constexpr int max_n = 20;  // keeps every family index within 128 bits

int parity(std::uint32_t v) { return std::popcount(v) & 1; }

std::uint32_t reverse_bits(std::uint32_t v, int n) {
    std::uint32_t r = 0;
    for (int b = 0; b < n; ++b) r |= ((v >> b) & 1U) << (n - 1 - b);
    return r;
}

// The code in one orientation of the index bits (lower: bits as given; upper:
// every index bit-reversed, which reverses the order of the variables).
struct oriented_code {
    int n = 0;
    std::uint32_t N = 0;
    bool reversed = false;
    std::vector<unsigned char> in_code;  // by monomial mask: the row ~g is an information row
    std::vector<unsigned char> good;     // by monomial mask: g and every monomial below it are in the code
    int r = -1;                          // largest degree of a row, -1 for no row

    std::uint32_t relabel(std::uint32_t v) const { return reversed ? reverse_bits(v, n) : v; }
};

oriented_code orient(int n, std::span<const int> information, bool reversed) {
    oriented_code c;
    c.n = n;
    c.N = std::uint32_t{1} << n;
    c.reversed = reversed;
    c.in_code.assign(c.N, 0);
    c.good.assign(c.N, 0);
    const std::uint32_t all = c.N - 1;
    for (const int i : information) {
        const std::uint32_t g = ~c.relabel(static_cast<std::uint32_t>(i)) & all;
        c.in_code[g] = 1;
        c.r = std::max(c.r, std::popcount(g));
    }
    // Every step (drop a variable, or move one down to a free index) lowers the
    // mask, so the masks below g are settled before g.
    for (std::uint32_t g = 0; g < c.N; ++g) {
        bool ok = c.in_code[g] != 0;
        for (int p = 0; ok && p < n; ++p) {
            const std::uint32_t bit = std::uint32_t{1} << p;
            if ((g & bit) == 0) continue;
            ok = c.good[g ^ bit] != 0;
            if (ok && p > 0 && (g & (bit >> 1)) == 0) ok = c.good[g ^ bit ^ (bit >> 1)] != 0;
        }
        c.good[g] = ok ? 1 : 0;
    }
    return c;
}

// The echelon form of one member of the family of f: the free entries of each
// pivot (a mask of lower non-pivot columns) and its right-hand side (on j).
struct echelon_form {
    std::vector<int> pivots;              // ascending
    std::vector<std::uint32_t> free_rows;  // per pivot
    std::vector<int> rhs;                 // per pivot, 0 or 1
};

// The free entries (pivot index, column) of f, pivots ascending, columns ascending.
std::vector<std::pair<int, int>> free_entries(std::uint32_t f, int n) {
    std::vector<std::pair<int, int>> e;
    int t = 0;
    for (int p = 0; p < n; ++p) {
        if ((f >> p & 1U) == 0) continue;
        for (int q = 0; q < p; ++q)
            if ((f >> q & 1U) == 0) e.emplace_back(t, q);
        ++t;
    }
    return e;
}

// Member k of the family of f: bit t of k (t < lambda) sets free entry t, the
// next r bits are the right-hand sides of the pivots in ascending order.
echelon_form member(std::uint32_t f, int n, wide_count k) {
    echelon_form e;
    for (int p = 0; p < n; ++p)
        if (f >> p & 1U) e.pivots.push_back(p);
    e.free_rows.assign(e.pivots.size(), 0);
    const std::vector<std::pair<int, int>> entries = free_entries(f, n);
    for (std::size_t t = 0; t < entries.size(); ++t)
        if ((k >> t) & 1U) e.free_rows[static_cast<std::size_t>(entries[t].first)] |= std::uint32_t{1} << entries[t].second;
    for (std::size_t t = 0; t < e.pivots.size(); ++t) e.rhs.push_back(static_cast<int>((k >> (entries.size() + t)) & 1U));
    return e;
}

// The positions (in the code's orientation) of the affine subspace.
std::vector<std::uint32_t> subspace_points(const echelon_form& e, int n) {
    std::vector<int> free_columns;
    std::uint32_t pivot_mask = 0;
    for (const int p : e.pivots) pivot_mask |= std::uint32_t{1} << p;
    for (int q = 0; q < n; ++q)
        if ((pivot_mask >> q & 1U) == 0) free_columns.push_back(q);
    const std::uint32_t size = std::uint32_t{1} << free_columns.size();
    std::vector<std::uint32_t> points;
    points.reserve(size);
    for (std::uint32_t t = 0; t < size; ++t) {
        std::uint32_t j = 0;
        for (std::size_t b = 0; b < free_columns.size(); ++b) j |= ((t >> b) & 1U) << free_columns[b];
        std::uint32_t pivots = 0;
        for (std::size_t s = 0; s < e.pivots.size(); ++s)
            pivots |= static_cast<std::uint32_t>(e.rhs[s] ^ parity(j & e.free_rows[s])) << e.pivots[s];
        points.push_back(j | pivots);
    }
    return points;
}

// One family of minimum-weight words: all members, or the listed ones that were found.
struct family {
    std::uint32_t f = 0;
    bool complete = true;             // every member is a codeword
    wide_count size = 0;              // codewords in the family
    std::vector<wide_count> members;  // when not complete: the members that are codewords, ascending
};

// Searching an irregular family: the members whose every single free entry keeps
// a row of the code at the top degree and whose right-hand sides give the rows
// one degree lower that the code holds, each checked by the encoder.
struct family_search {
    const oriented_code& code;
    std::vector<std::uint64_t> frozen;  // packed frozen positions of the oriented code

    explicit family_search(const oriented_code& c) : code(c) {
        frozen.assign((static_cast<std::size_t>(c.N) + 63) / 64, 0);
        const std::uint32_t all = c.N - 1;
        for (std::uint32_t g = 0; g < c.N; ++g)
            if (c.in_code[g] == 0) {
                const std::uint32_t i = ~g & all;
                frozen[i / 64] |= std::uint64_t{1} << (i % 64);
            }
    }

    struct candidates {
        std::vector<std::size_t> entries;  // usable free entries (indices into free_entries)
        std::vector<int> open_rhs;         // pivots whose right-hand side is not forced
        std::vector<int> forced_rhs;       // pivots whose right-hand side is forced (by the free entries' parity)
        double log2_size = 0.0;
    };

    candidates candidates_of(std::uint32_t f) const {
        candidates c;
        const int n = code.n;
        const std::vector<std::pair<int, int>> entries = free_entries(f, n);
        std::vector<int> pivots;
        for (int p = 0; p < n; ++p)
            if (f >> p & 1U) pivots.push_back(p);
        for (std::size_t t = 0; t < entries.size(); ++t) {
            const int p = pivots[static_cast<std::size_t>(entries[t].first)];
            const std::uint32_t swapped = f ^ (std::uint32_t{1} << p) ^ (std::uint32_t{1} << entries[t].second);
            if (code.in_code[swapped]) c.entries.push_back(t);
        }
        for (std::size_t s = 0; s < pivots.size(); ++s) {
            if (code.in_code[f ^ (std::uint32_t{1} << pivots[s])])
                c.open_rhs.push_back(static_cast<int>(s));
            else
                c.forced_rhs.push_back(static_cast<int>(s));
        }
        c.log2_size = static_cast<double>(c.entries.size() + c.open_rhs.size());
        return c;
    }

    bool is_codeword(const std::vector<std::uint32_t>& points) const {
        std::vector<std::uint64_t> words(frozen.size(), 0);
        for (const std::uint32_t j : points) words[j / 64] |= std::uint64_t{1} << (j % 64);
        encode_packed(words, static_cast<int>(code.N));
        for (std::size_t w = 0; w < words.size(); ++w)
            if (words[w] & frozen[w]) return false;
        return true;
    }

    // The members of the family that are codewords, ascending.
    std::vector<wide_count> search(std::uint32_t f, const candidates& c) const {
        const int n = code.n;
        const std::size_t lambda = free_entries(f, n).size();
        std::vector<wide_count> found;
        const std::uint64_t entry_choices = std::uint64_t{1} << c.entries.size();
        const std::uint64_t rhs_choices = std::uint64_t{1} << c.open_rhs.size();
        for (std::uint64_t a = 0; a < entry_choices; ++a) {
            wide_count k = 0;
            for (std::size_t b = 0; b < c.entries.size(); ++b)
                if ((a >> b) & 1U) k |= wide_count{1} << c.entries[b];
            echelon_form e = member(f, n, k);
            // A row one degree lower missing from the code forces its factor's
            // constant term to 0: the right-hand side on j is then the parity of the row.
            for (const int s : c.forced_rhs) {
                const int rhs = parity(e.free_rows[static_cast<std::size_t>(s)]);
                if (rhs) k |= wide_count{1} << (lambda + static_cast<std::size_t>(s));
            }
            for (std::uint64_t o = 0; o < rhs_choices; ++o) {
                wide_count km = k;
                for (std::size_t b = 0; b < c.open_rhs.size(); ++b)
                    if ((o >> b) & 1U) km |= wide_count{1} << (lambda + static_cast<std::size_t>(c.open_rhs[b]));
                if (is_codeword(subspace_points(member(f, n, km), n))) found.push_back(km);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};


// The budget of the searches of irregular families, in encoder word operations:
// a fraction of a second; beyond it a family's count is left out (count_exact false).
constexpr double search_budget = 134217728.0;  // 2^27

// Families larger than 2^100 members are listed as if they had 2^100 (members
// spread over them); only codes longer than 2^20 reach that.
constexpr int selection_exponent_cap = 100;

// The rows of the largest degree, by ascending monomial mask.
std::vector<std::uint32_t> top_rows(const oriented_code& c) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t g = 0; g < c.N; ++g)
        if (c.in_code[g] && std::popcount(g) == c.r) rows.push_back(g);
    return rows;
}

// Encoder word operations to check one candidate of an irregular family.
double candidate_cost(const oriented_code& c) {
    const double words = static_cast<double>((static_cast<std::size_t>(c.N) + 63) / 64);
    return words * c.n + std::ldexp(1.0, c.n - c.r) * (c.r + 1);
}

// The work of searching every irregular family of the code.
double irregular_work(const oriented_code& c) {
    const family_search search(c);
    double work = 0.0;
    for (const std::uint32_t g : top_rows(c))
        if (!c.good[g]) work += std::exp2(search.candidates_of(g).log2_size) * candidate_cost(c);
    return work;
}

struct analysis {
    oriented_code code;
    std::vector<family> families;
    std::vector<int> exponents;  // per family: log2 of its size when complete, else -1
    bool exact = true;
};

analysis analyse(oriented_code c) {
    analysis a;
    const family_search search(c);
    double used = 0.0;
    for (const std::uint32_t g : top_rows(c)) {
        family fam;
        fam.f = g;
        const int lambda = static_cast<int>(free_entries(g, c.n).size());
        if (c.good[g]) {
            a.exponents.push_back(c.r + lambda);
        } else {
            fam.complete = false;
            a.exponents.push_back(-1);
            const family_search::candidates cand = search.candidates_of(g);
            const double work = std::exp2(cand.log2_size) * candidate_cost(c);
            if (used + work <= search_budget) {
                used += work;
                fam.members = search.search(g, cand);
            } else {
                a.exact = false;
            }
            fam.size = fam.members.size();
        }
        a.families.push_back(std::move(fam));
    }
    a.code = std::move(c);
    return a;
}

// The orientation whose irregular families are the least work (the bits as
// given when equal): a code built from reliabilities is regular in one of them.
analysis best_analysis(int n, std::span<const int> information) {
    oriented_code lower = orient(n, information, false);
    const double lower_work = irregular_work(lower);
    if (lower_work == 0.0) return analyse(std::move(lower));
    oriented_code upper = orient(n, information, true);
    if (irregular_work(upper) < lower_work) return analyse(std::move(upper));
    return analyse(std::move(lower));
}

int checked_log2(int N, std::span<const int> information) {
    if (N < 1 || N > (1 << max_n) || (N & (N - 1)) != 0)
        throw std::invalid_argument("minimum_weight_codewords: N = " + std::to_string(N) +
                                    " is not a power of two from 1 to 2^20");
    std::vector<unsigned char> seen(static_cast<std::size_t>(N), 0);
    for (const int i : information) {
        if (i < 0 || i >= N)
            throw std::invalid_argument("minimum_weight_codewords: position " + std::to_string(i) + " outside 0 .. " +
                                        std::to_string(N - 1));
        if (seen[static_cast<std::size_t>(i)]++)
            throw std::invalid_argument("minimum_weight_codewords: position " + std::to_string(i) + " given twice");
    }
    return std::countr_zero(static_cast<unsigned>(N));
}

std::vector<int> support_of(const oriented_code& c, std::uint32_t f, wide_count k) {
    const std::vector<std::uint32_t> points = subspace_points(member(f, c.n, k), c.n);
    std::vector<int> support;
    support.reserve(points.size());
    for (const std::uint32_t j : points) support.push_back(static_cast<int>(c.relabel(j)));
    std::sort(support.begin(), support.end());
    return support;
}

// Sets count, count_exact and log2_count from the family sizes.
void add_up(const analysis& a, low_weight_codewords& out) {
    int top = -1;
    for (std::size_t f = 0; f < a.families.size(); ++f) {
        const int e = a.exponents[f] >= 0 ? a.exponents[f]
                      : a.families[f].size > 0 ? static_cast<int>(std::bit_width(static_cast<std::uint64_t>(a.families[f].size))) - 1
                                                : -1;
        top = std::max(top, e);
    }
    out.count_exact = a.exact;
    if (top < 0) return;
    double scaled = 0.0;  // the total over 2^top, summed in family order
    wide_count total = 0;
    bool overflow = false;
    for (std::size_t f = 0; f < a.families.size(); ++f) {
        const family& fam = a.families[f];
        if (a.exponents[f] >= 0) {
            scaled += std::ldexp(1.0, a.exponents[f] - top);
            if (a.exponents[f] > 64) overflow = true;
            else total += wide_count{1} << a.exponents[f];
        } else {
            scaled += std::ldexp(static_cast<double>(static_cast<std::uint64_t>(fam.size)), -top);
            total += fam.size;
        }
        if (total > static_cast<wide_count>(std::numeric_limits<std::int64_t>::max())) overflow = true;
    }
    out.log2_count = top + std::log2(scaled);
    if (overflow) {
        out.count = std::numeric_limits<std::int64_t>::max();
        out.count_exact = false;
    } else {
        out.count = static_cast<std::int64_t>(total);
    }
}

// Lists all members in family order, or the members at the evenly spaced
// places floor(s T / limit), s = 0 .. limit - 1, of that order (T members).
void list_supports(const analysis& a, std::size_t limit, low_weight_codewords& out) {
    if (limit == 0) return;
    int top = 0;
    for (const int e : a.exponents) top = std::max(top, e);
    const int shift = std::max(0, top - selection_exponent_cap);
    std::vector<wide_count> ends;  // cumulative listed sizes
    wide_count total = 0;
    for (std::size_t f = 0; f < a.families.size(); ++f) {
        total += a.exponents[f] >= 0 ? wide_count{1} << (a.exponents[f] >= shift ? a.exponents[f] - shift : 0)
                                     : a.families[f].size >> shift;
        ends.push_back(total);
    }
    const auto at = [&](wide_count g) {
        const std::size_t f = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), g) - ends.begin());
        const wide_count local = (g - (f == 0 ? 0 : ends[f - 1])) << shift;
        const family& fam = a.families[f];
        const wide_count k = a.exponents[f] >= 0 ? local : fam.members[static_cast<std::size_t>(local)];
        return support_of(a.code, fam.f, k);
    };
    const wide_count L = limit;
    if (total <= L) {
        out.supports.reserve(static_cast<std::size_t>(total));
        for (wide_count g = 0; g < total; ++g) out.supports.push_back(at(g));
        return;
    }
    out.supports.reserve(limit);
    const wide_count step = total / L;
    const wide_count rest = total % L;
    for (wide_count s = 0; s < L; ++s) out.supports.push_back(at(s * step + s * rest / L));
}

}  // namespace

low_weight_codewords minimum_weight_codewords(int N, std::span<const int> information, std::size_t limit) {
    const int n = checked_log2(N, information);
    low_weight_codewords out;
    if (information.empty()) return out;
    const analysis a = best_analysis(n, information);
    out.weight = 1 << (n - a.code.r);
    add_up(a, out);
    list_supports(a, limit, out);
    return out;
}

bool is_decreasing_information_set(int N, std::span<const int> information) {
    const int n = checked_log2(N, information);
    for (const bool reversed : {false, true}) {
        const oriented_code c = orient(n, information, reversed);
        if (std::equal(c.in_code.begin(), c.in_code.end(), c.good.begin())) return true;
    }
    return false;
}

}  // namespace vardek
