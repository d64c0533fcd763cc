#include "construction/min_weight.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

// Positions and u-indices are n-bit vectors. Row i of G is the indicator of
// {j : j ⊆ i}: as a Boolean function of y = complement of j it is the monomial
// over the variables where i has a 0 (its monomial mask g = ~i), of degree |g|
// and weight 2^(n - |g|). The code is the span of its rows' monomials.
//
// A codeword of weight 2^(n - r), r the largest degree, is the indicator of an
// affine subspace of codimension r, {y : A y = c} with A of rank r (they are the
// minimum-weight words of the Reed-Muller code of order r, which holds the
// code). Its echelon form with pivot columns f (an r-set of variables), unit
// pivot columns and the free entries of pivot p only in non-pivot columns q < p
// is unique. The indicator's expansion holds the monomial of f with coefficient
// 1 and otherwise only monomials below f in the order "drop a variable, or move
// one to a lower index" (z below f: for every t, z has at most as many
// variables >= t as f). So the minimum-weight words split into families by
// their leading monomial f, a row of the code of the largest degree:
// - where the code holds every monomial below f (a regular family), all
//   2^(r + lambda_f) members are codewords, lambda_f the number of free entries;
// - else the coefficient of a missing monomial z is the parity of the number of
//   points of the subspace inside {y ⊆ z}, which is odd exactly when the columns
//   z of A are independent and c lies in their span. The members are counted
//   over the free entries of the columns the missing monomials use, and for
//   each of those the constants c outside every such span.

namespace vardek {
namespace {

__extension__ typedef unsigned __int128 wide_count;

constexpr int max_n = 20;  // keeps every count and family index within 128 bits

// The work of counting the irregular families, in elementary steps: well under
// a second; past it a family is left out of the count (count_exact false).
constexpr double irregular_budget = 536870912.0;  // 2^29

// At most 2^22 choices of an irregular family are kept for the listing.
constexpr std::size_t max_choices = std::size_t{1} << 22;

// Families larger than 2^100 members are listed as if they had 2^100 (members
// spread over them); only codes of length 2^19 and more reach that.
constexpr int selection_exponent_cap = 100;

int parity(std::uint32_t v) { return std::popcount(v) & 1; }

std::uint32_t bit(int b) { return std::uint32_t{1} << b; }

std::uint32_t reverse_bits(std::uint32_t v, int n) {
    std::uint32_t r = 0;
    for (int b = 0; b < n; ++b) r |= ((v >> b) & 1U) << (n - 1 - b);
    return r;
}

// z below f in the order of the monomials (see above).
bool below(std::uint32_t z, std::uint32_t f, int n) {
    for (int t = 0; t < n; ++t)
        if (std::popcount(z >> t) > std::popcount(f >> t)) return false;
    return true;
}

// The code in one orientation of the index bits (as given, or every index
// bit-reversed, which reverses the order of the variables).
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
    c.N = bit(n);
    c.reversed = reversed;
    c.in_code.assign(c.N, 0);
    c.good.assign(c.N, 0);
    const std::uint32_t all = c.N - 1;
    for (const int i : information) {
        const std::uint32_t g = ~c.relabel(static_cast<std::uint32_t>(i)) & all;
        c.in_code[g] = 1;
        c.r = std::max(c.r, std::popcount(g));
    }
    // Both steps down (drop a variable, move one down by one into a free index)
    // lower the mask, so the masks below g are settled before g.
    for (std::uint32_t g = 0; g < c.N; ++g) {
        bool ok = c.in_code[g] != 0;
        for (int p = 0; ok && p < n; ++p) {
            if ((g & bit(p)) == 0) continue;
            ok = c.good[g ^ bit(p)] != 0;
            if (ok && p > 0 && (g & bit(p - 1)) == 0) ok = c.good[g ^ bit(p) ^ bit(p - 1)] != 0;
        }
        c.good[g] = ok ? 1 : 0;
    }
    return c;
}

// The rows of the largest degree, by ascending monomial mask.
std::vector<std::uint32_t> top_rows(const oriented_code& c) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t g = 0; g < c.N; ++g)
        if (c.in_code[g] && std::popcount(g) == c.r) rows.push_back(g);
    return rows;
}

std::vector<int> pivots_of(std::uint32_t f, int n) {
    std::vector<int> p;
    for (int b = 0; b < n; ++b)
        if (f & bit(b)) p.push_back(b);
    return p;
}

// The free entries (row t, column q) of the family of f: rows by ascending
// pivot, columns ascending. Bit e of a member's index sets entry e.
std::vector<std::pair<int, int>> free_entries(std::uint32_t f, int n) {
    std::vector<std::pair<int, int>> e;
    int t = 0;
    for (int p = 0; p < n; ++p) {
        if ((f & bit(p)) == 0) continue;
        for (int q = 0; q < p; ++q)
            if ((f & bit(q)) == 0) e.emplace_back(t, q);
        ++t;
    }
    return e;
}

// One member: row t reads y_(pivot t) + sum over q in free_rows[t] of y_q = rhs bit t.
struct echelon_form {
    std::vector<int> pivots;
    std::vector<std::uint32_t> free_rows;
    std::uint32_t rhs = 0;
};

// Member k of the family of f: bits 0 .. lambda - 1 the free entries, the next
// r bits the right-hand sides (row t at bit lambda + t).
echelon_form member(std::uint32_t f, int n, wide_count k) {
    echelon_form e;
    e.pivots = pivots_of(f, n);
    e.free_rows.assign(e.pivots.size(), 0);
    const std::vector<std::pair<int, int>> entries = free_entries(f, n);
    for (std::size_t t = 0; t < entries.size(); ++t)
        if ((k >> t) & 1U) e.free_rows[static_cast<std::size_t>(entries[t].first)] |= bit(entries[t].second);
    e.rhs = static_cast<std::uint32_t>(k >> entries.size());
    return e;
}

// The points of the subspace as positions j = complement of y, in the code's orientation.
std::vector<std::uint32_t> subspace_points(const echelon_form& e, int n) {
    std::uint32_t pivot_mask = 0;
    for (const int p : e.pivots) pivot_mask |= bit(p);
    std::vector<int> free_columns;
    for (int q = 0; q < n; ++q)
        if ((pivot_mask & bit(q)) == 0) free_columns.push_back(q);
    const std::uint32_t all = bit(n) - 1;
    const std::uint32_t size = bit(static_cast<int>(free_columns.size()));
    std::vector<std::uint32_t> points;
    points.reserve(size);
    for (std::uint32_t t = 0; t < size; ++t) {
        std::uint32_t y = 0;
        for (std::size_t b = 0; b < free_columns.size(); ++b) y |= ((t >> b) & 1U) << free_columns[b];
        for (std::size_t s = 0; s < e.pivots.size(); ++s)
            y |= static_cast<std::uint32_t>(((e.rhs >> s) & 1U) ^ static_cast<std::uint32_t>(parity(y & e.free_rows[s])))
                 << e.pivots[s];
        points.push_back(~y & all);
    }
    return points;
}

// The members of an irregular family, grouped by the free entries of the
// columns the missing monomials use ("choices").
struct irregular_part {
    std::vector<std::uint32_t> missing;       // missing monomials below f of lower degree: they exclude constants
    std::vector<std::uint32_t> killing;       // missing monomials of the top degree: independent columns z rule a choice out
    std::vector<std::size_t> choice_entries;  // free entries in their columns, by column (indices into free_entries)
    std::vector<std::size_t> other_entries;   // the rest but those kept at 0
    std::vector<std::uint64_t> choices;       // the choices (bit b: choice entry b) with admissible constants, in search order
    std::vector<std::uint64_t> good_ends;     // cumulative count of admissible constants over them
};

// The columns of A for one choice: unit vectors at the pivots, free entries elsewhere.
std::vector<std::uint32_t> columns_of(const irregular_part& part, const std::vector<std::pair<int, int>>& entries,
                                      std::uint32_t f, int n, std::uint64_t choice) {
    std::vector<std::uint32_t> col(static_cast<std::size_t>(n), 0);
    int t = 0;
    for (int p = 0; p < n; ++p)
        if (f & bit(p)) col[static_cast<std::size_t>(p)] = bit(t++);
    for (std::size_t b = 0; b < part.choice_entries.size(); ++b)
        if ((choice >> b) & 1U) {
            const auto [row, q] = entries[part.choice_entries[b]];
            col[static_cast<std::size_t>(q)] |= bit(row);
        }
    return col;
}

// Whether the columns z (r-bit vectors) are independent, by elimination kept by leading bit.
bool independent(const std::vector<std::uint32_t>& col, std::uint32_t z) {
    std::array<std::uint32_t, max_n> by_lead{};
    for (std::uint32_t rest = z; rest != 0; rest &= rest - 1) {
        std::uint32_t v = col[static_cast<std::size_t>(std::countr_zero(rest))];
        while (v != 0) {
            std::uint32_t& slot = by_lead[static_cast<std::size_t>(std::bit_width(v) - 1)];
            if (slot == 0) {
                slot = v;
                break;
            }
            v ^= slot;
        }
        if (v == 0) return false;
    }
    return true;
}

// The constants c (bit t for row t) whose subspace's indicator has a missing
// lower-degree monomial at coefficient 1: set in the bitmap of 2^r.
void excluded_constants(const irregular_part& part, const std::vector<std::uint32_t>& col, int r,
                        std::vector<std::uint64_t>& excluded) {
    excluded.assign((bit(r) + 63) / 64, 0);
    for (const std::uint32_t z : part.missing) {
        if (!independent(col, z)) continue;
        excluded[0] |= 1U;
        std::uint32_t c = 0;  // the span of the columns z in Gray-code order
        for (std::uint32_t g = 1; g < bit(std::popcount(z)); ++g) {
            std::uint32_t rest = z;
            for (int k = std::countr_zero(g); k > 0; --k) rest &= rest - 1;
            c ^= col[static_cast<std::size_t>(std::countr_zero(rest))];
            excluded[c / 64] |= std::uint64_t{1} << (c % 64);
        }
    }
}

std::uint64_t admissible_count(const std::vector<std::uint64_t>& excluded, int r) {
    std::uint64_t bad = 0;
    for (const std::uint64_t w : excluded) bad += static_cast<std::uint64_t>(std::popcount(w));
    return (std::uint64_t{1} << r) - bad;
}

// The elementary steps of counting the constants of one choice.
double choice_work(const irregular_part& part, int r) {
    double w = std::ldexp(1.0, r) / 64.0 + 1.0;
    for (const std::uint32_t z : part.missing) w += std::popcount(z) * (r + 1) + std::ldexp(1.0, std::popcount(z)) * 2;
    return w;
}

// The missing monomials below f and the free entries they touch. A missing
// monomial f - p + q (one pivot moved to a free column) has coefficient 1 in
// every member with free entry (p, q) set, so that entry stays 0; the others
// are kept and their non-pivot columns' entries searched.
irregular_part irregular_structure(const oriented_code& c, std::span<const std::uint32_t> absent, std::uint32_t f) {
    irregular_part part;
    const std::vector<int> pivots = pivots_of(f, c.n);
    const std::vector<std::pair<int, int>> entries = free_entries(f, c.n);
    std::vector<unsigned char> forced(entries.size(), 0);
    std::uint32_t used = 0;
    for (const std::uint32_t z : absent) {
        if (!below(z, f, c.n)) continue;
        const std::uint32_t moved = z & ~f;
        if (std::popcount(z) == c.r && std::popcount(moved) == 1) {
            const int q = std::countr_zero(moved);
            const int p = std::countr_zero(f & ~z);
            const auto row = static_cast<int>(std::find(pivots.begin(), pivots.end(), p) - pivots.begin());
            for (std::size_t e = 0; e < entries.size(); ++e)
                if (entries[e] == std::pair<int, int>{row, q}) forced[e] = 1;
            continue;
        }
        (std::popcount(z) == c.r ? part.killing : part.missing).push_back(z);
        used |= moved;
    }
    for (std::size_t e = 0; e < entries.size(); ++e)
        if (!forced[e]) (used & bit(entries[e].second) ? part.choice_entries : part.other_entries).push_back(e);
    std::stable_sort(part.choice_entries.begin(), part.choice_entries.end(),
                     [&entries](std::size_t x, std::size_t y) { return entries[x].second < entries[y].second; });
    return part;
}

// The search over the choices of an irregular family, column by column: a
// killing monomial is decided once its columns are all set, and cuts the
// branch where they are independent. Every step is charged to the budget.
class choice_search {
public:
    choice_search(const oriented_code& c, std::uint32_t f, irregular_part& part, double& used)
        : c_(c), part_(part), used_(used), entries_(free_entries(f, c.n)), leaf_work_(choice_work(part, c.r)) {
        col_ = columns_of(part, entries_, f, c.n, 0);
        ready_.resize(part.choice_entries.size() + 1);
        for (const std::uint32_t z : part.killing) {
            const int last = std::bit_width(z & ~f) - 1;  // its highest non-pivot column
            std::size_t depth = 0;
            while (depth < part.choice_entries.size() && entries_[part.choice_entries[depth]].second <= last) ++depth;
            ready_[depth].push_back(z);
        }
    }

    // False when the budget or the room for choices ran out.
    bool run() {
        if (part_.choice_entries.size() > 63) return false;
        visit(0, 0);
        return !aborted_;
    }
    std::uint64_t total() const { return total_; }

private:
    void visit(std::size_t depth, std::uint64_t choice) {
        used_ += 1.0;
        for (const std::uint32_t z : ready_[depth]) {
            used_ += std::popcount(z) * (c_.r + 1);
            if (independent(col_, z)) return;
        }
        if (used_ > irregular_budget) aborted_ = true;
        if (aborted_) return;
        if (depth == part_.choice_entries.size()) {
            used_ += leaf_work_;
            excluded_constants(part_, col_, c_.r, excluded_);
            const std::uint64_t good = admissible_count(excluded_, c_.r);
            if (good == 0) return;
            total_ += good;
            part_.choices.push_back(choice);
            part_.good_ends.push_back(total_);
            if (part_.choices.size() > max_choices) aborted_ = true;
            return;
        }
        const auto [row, q] = entries_[part_.choice_entries[depth]];
        visit(depth + 1, choice);
        col_[static_cast<std::size_t>(q)] ^= bit(row);
        visit(depth + 1, choice | std::uint64_t{1} << depth);
        col_[static_cast<std::size_t>(q)] ^= bit(row);
    }

    const oriented_code& c_;
    irregular_part& part_;
    double& used_;
    std::vector<std::pair<int, int>> entries_;
    double leaf_work_;
    std::vector<std::uint32_t> col_;
    std::vector<std::vector<std::uint32_t>> ready_;  // by depth: the killing monomials decided there
    std::vector<std::uint64_t> excluded_;            // the constants of the choice at a leaf
    std::uint64_t total_ = 0;
    bool aborted_ = false;
};

// One family of minimum-weight words.
struct family {
    std::uint32_t f = 0;
    int lambda = 0;         // free entries
    bool regular = true;    // every member is a codeword
    irregular_part part;    // when irregular and counted
    wide_count size = 0;    // when irregular: codewords in the family (0 when not counted)

    int log2_size_if_regular(int r) const { return r + lambda; }
};

// Member number m of a counted irregular family, as a member index k: m runs
// over (admissible constant of a choice, choices in search order, constants ascending) times
// 2^(other entries), the other entries in the low part.
wide_count irregular_member(const family& fam, const oriented_code& c, wide_count m) {
    const std::size_t others = fam.part.other_entries.size();
    const std::uint64_t o = static_cast<std::uint64_t>(m & ((wide_count{1} << others) - 1));
    const std::uint64_t g = static_cast<std::uint64_t>(m >> others);
    const auto& ends = fam.part.good_ends;
    const auto index = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), g) - ends.begin());
    std::uint64_t rank = g - (index == 0 ? 0 : ends[index - 1]);
    const std::uint64_t a = fam.part.choices[index];
    const std::vector<std::pair<int, int>> entries = free_entries(fam.f, c.n);
    std::vector<std::uint64_t> excluded;
    excluded_constants(fam.part, columns_of(fam.part, entries, fam.f, c.n, a), c.r, excluded);
    std::uint32_t constant = 0;
    for (;; ++constant) {
        if (excluded[constant / 64] >> (constant % 64) & 1U) continue;
        if (rank-- == 0) break;
    }
    wide_count k = wide_count{constant} << entries.size();
    for (std::size_t b = 0; b < fam.part.choice_entries.size(); ++b)
        if ((a >> b) & 1U) k |= wide_count{1} << fam.part.choice_entries[b];
    for (std::size_t b = 0; b < others; ++b)
        if ((o >> b) & 1U) k |= wide_count{1} << fam.part.other_entries[b];
    return k;
}

struct analysis {
    oriented_code code;
    std::vector<family> families;
    bool exact = true;
};

analysis analyse(oriented_code c) {
    analysis a;
    std::vector<std::uint32_t> absent;  // monomials of the frozen rows
    for (std::uint32_t z = 0; z < c.N; ++z)
        if (!c.in_code[z]) absent.push_back(z);
    double used = 0.0;
    for (const std::uint32_t g : top_rows(c)) {
        family fam;
        fam.f = g;
        fam.lambda = static_cast<int>(free_entries(g, c.n).size());
        fam.regular = c.good[g] != 0;
        if (!fam.regular) {
            used += 2.0 * static_cast<double>(absent.size());  // finding the monomials below g
            bool counted = used <= irregular_budget;
            if (counted) {
                fam.part = irregular_structure(c, absent, g);
                choice_search search(c, g, fam.part, used);
                counted = search.run();
                fam.size = wide_count{search.total()} << fam.part.other_entries.size();
            }
            if (!counted) {
                fam.size = 0;
                a.exact = false;
                fam.part = irregular_part{};
            }
        }
        a.families.push_back(std::move(fam));
    }
    a.code = std::move(c);
    return a;
}

std::size_t irregular_rows(const oriented_code& c) {
    std::size_t k = 0;
    for (const std::uint32_t g : top_rows(c)) k += c.good[g] ? 0 : 1;
    return k;
}

// The orientation with the fewer irregular families (the bits as given when
// equal): a code built from reliabilities is regular in one of them or close to it.
analysis best_analysis(int n, std::span<const int> information) {
    oriented_code lower = orient(n, information, false);
    const std::size_t lower_rows = irregular_rows(lower);
    if (lower_rows == 0) return analyse(std::move(lower));
    oriented_code upper = orient(n, information, true);
    if (irregular_rows(upper) < lower_rows) return analyse(std::move(upper));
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
    const int r = a.code.r;
    const auto log2_size = [r](const family& fam) {
        if (fam.regular) return static_cast<double>(fam.log2_size_if_regular(r));
        return fam.size == 0 ? -std::numeric_limits<double>::infinity() : std::log2(static_cast<double>(fam.size));
    };
    double top = -std::numeric_limits<double>::infinity();
    for (const family& fam : a.families) top = std::max(top, log2_size(fam));
    out.count_exact = a.exact;
    if (std::isinf(top)) return;
    double scaled = 0.0;  // the total over 2^top, summed in family order
    wide_count total = 0;
    bool overflow = false;
    for (const family& fam : a.families) {
        scaled += std::exp2(log2_size(fam) - top);
        if (fam.regular && fam.log2_size_if_regular(r) > 64) overflow = true;
        else total += fam.regular ? wide_count{1} << fam.log2_size_if_regular(r) : fam.size;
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
    const int r = a.code.r;
    int top = 0;
    for (const family& fam : a.families)
        if (fam.regular) top = std::max(top, fam.log2_size_if_regular(r));
    const int shift = std::max(0, top - selection_exponent_cap);
    std::vector<wide_count> ends;  // cumulative listed sizes
    wide_count total = 0;
    for (const family& fam : a.families) {
        total += fam.regular ? wide_count{1} << std::max(0, fam.log2_size_if_regular(r) - shift) : fam.size >> shift;
        ends.push_back(total);
    }
    const auto at = [&](wide_count g) {
        const std::size_t f = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), g) - ends.begin());
        const wide_count local = (g - (f == 0 ? 0 : ends[f - 1])) << shift;
        const family& fam = a.families[f];
        return support_of(a.code, fam.f, fam.regular ? local : irregular_member(fam, a.code, local));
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
