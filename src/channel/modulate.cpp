#include "channel/modulate.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "channel/maxstar.hpp"

namespace vardek {

namespace {

// The demapper's max-star form: the exact one.
constexpr int demod_type = 4;

// Symbols demapped per block in CmlChannel, so that the metric workspace stays
// small (block * M doubles) whatever the frame length.
constexpr int demap_block = 32;

// Resizes a workspace through the checked allocator when its size changes.
template <class T>
void ensure_size(std::vector<T>& v, long long n, const char* aname) {
    if (static_cast<long long>(v.size()) != n) v = myalloc<T>(n, "modulate", aname);
}

// The raw table for a constellation size, or an empty span for any other size.
std::span<const std::complex<double>> raw_table(int M) {
    switch (M) {
        case 16: return QAM_16;
        case 64: return QAM_64;
        case 256: return QAM_256;
        default: return {};
    }
}

}  // namespace

double normalizz_energia_media(std::span<const std::complex<double>> vettore, int n_elem) {
    double energy = 0.0;
    for (int i = 0; i < n_elem; ++i) {
        const std::complex<double> p = vettore[i];
        energy += p.real() * p.real() + p.imag() * p.imag();
    }
    return 1.0 / std::sqrt(energy / n_elem);
}

void prepare_constellation(modulate_data& s) {
    // The size is checked before anything is derived from it: a size below 2
    // would otherwise divide by zero bits per symbol.
    const std::span<const std::complex<double>> table = raw_table(s.M);
    if (table.empty()) fail(status_modulation, "");

    s.bits_per_symbol = 0;
    for (int m = s.M; m > 1; m /= 2) ++s.bits_per_symbol;
    s.symbols_per_frame = s.frame_size / s.bits_per_symbol + (s.frame_size % s.bits_per_symbol != 0 ? 1 : 0);
    s.rate = std::log(static_cast<double>(s.M)) / 0.6931471805599453;

    s.constellation = myalloc<std::complex<double>>(s.M, "modulate", "CmlChannel");
    const double factor = normalizz_energia_media(table, s.M);
    for (int i = 0; i < s.M; ++i) s.constellation[i] = table[i] * factor;
    s.update_characteristics = 0;
}

void modulate(std::span<std::complex<double>> symbols, const modulate_data& s) {
    const int m = s.bits_per_symbol;
    assert(symbols.size() >= std::size_t(s.symbols_per_frame));
    assert(s.input_data.size() >= std::size_t(s.frame_size));
    for (int i = 0; i < s.symbols_per_frame; ++i) {
        int index = 0;
        for (int b = 0; b < m; ++b) {
            const int pos = i * m + b;
            const int bit = pos < s.frame_size ? s.input_data[pos] : 0;
            assert(bit == 0 || bit == 1);
            index = 2 * index + bit;
        }
        symbols[i] = s.constellation[index];
    }
}

std::vector<std::complex<double>> modulate(const modulate_data& s) {
    std::vector<std::complex<double>> symbols =
        myalloc<std::complex<double>>(s.symbols_per_frame, "modulate", "modulate");
    modulate(symbols, s);
    return symbols;
}

std::vector<int> generateRandomInterleave(int InterleaverLength, random_seed& seed) {
    std::vector<int> list = myalloc<int>(InterleaverLength, "modulate", "generateRandomInterleave");
    std::vector<int> output = myalloc<int>(InterleaverLength, "modulate", "generateRandomInterleave");
    for (int i = 0; i < InterleaverLength; ++i) list[i] = i;
    recoursiveInterleave(InterleaverLength, seed, list, output);
    return output;
}

// The remaining list is kept as a Fenwick tree of 0/1 presence counts over the
// positions of input, so that finding the entry at a given rank and removing it
// take O(log L) instead of moving every later entry down: the picks are the same.
void recoursiveInterleave(int InterleaverLength, random_seed& seed, std::span<int> input, std::span<int> output) {
    const int L = InterleaverLength;
    if (L <= 0) return;
    assert(input.size() >= std::size_t(L) && output.size() >= std::size_t(L));
    std::vector<int> tree = myalloc<int>(static_cast<long long>(L) + 1, "modulate", "generateRandomInterleave");
    for (int j = 1; j <= L; ++j) tree[j] = j & -j;  // every position present
    const int top_step = static_cast<int>(std::bit_floor(static_cast<unsigned>(L)));

    for (int remaining = L; remaining > 1; --remaining) {
        double u = Uniform(seed);
        while (u < -1 || u > 1) u = Uniform(seed);
        const int rank = static_cast<int>(u * (remaining - 1) + 0.5);
        assert(rank >= 0 && rank < remaining);

        // Position of the entry with `rank` present entries before it.
        int pos = 0;
        int left = rank;
        for (int step = top_step; step > 0; step /= 2) {
            if (pos + step <= L && tree[pos + step] <= left) {
                pos += step;
                left -= tree[pos];
            }
        }
        output[remaining - 1] = input[pos];
        for (int j = pos + 1; j <= L; j += j & -j) --tree[j];
    }
    // The last entry left.
    int pos = 0;
    for (int step = top_step; step > 0; step /= 2) {
        if (pos + step <= L && tree[pos + step] <= 0) pos += step;
    }
    output[0] = input[pos];
}

void Demod2D(std::span<double> metrics, std::span<const std::complex<double>> r, const modulate_data& s, double EsNo) {
    const int M = s.M;
    assert(metrics.size() >= r.size() * std::size_t(M));
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double re = r[i].real();
        const double im = r[i].imag();
        double* row = metrics.data() + i * M;
        for (int j = 0; j < M; ++j) {
            const double dr = re - s.constellation[j].real();
            const double di = im - s.constellation[j].imag();
            row[j] = -EsNo * (dr * dr + di * di);
        }
    }
}

std::vector<double> Demod2D(std::span<const std::complex<double>> r, const modulate_data& s, double EsNo) {
    std::vector<double> metrics =
        myalloc<double>(static_cast<long long>(s.symbols_per_frame) * s.M, "modulate", "Demod2D");
    Demod2D(metrics, r.first(s.symbols_per_frame), s, EsNo);
    return metrics;
}

void somap_reference(std::span<double> ratios, std::span<const double> input, const modulate_data& s) {
    const int M = s.M;
    const int m = s.bits_per_symbol;
    const std::size_t symbols = input.size() / M;
    assert(ratios.size() >= symbols * m);
    std::vector<double> num(m);
    std::vector<double> den(m);
    for (std::size_t n = 0; n < symbols; ++n) {
        std::fill(num.begin(), num.end(), -1000000.0);
        std::fill(den.begin(), den.end(), -1000000.0);
        for (int i = 0; i < M; ++i) {
            const double metric = input[n * M + i];
            for (int k = 0; k < m; ++k) {
                if ((i >> (m - 1 - k)) & 1) {
                    num[k] = max_star[demod_type](static_cast<float>(num[k]), static_cast<float>(metric));
                } else {
                    den[k] = max_star[demod_type](static_cast<float>(den[k]), static_cast<float>(metric));
                }
            }
        }
        for (int k = 0; k < m; ++k) ratios[n * m + k] = num[k] - den[k];
    }
}

namespace {

// For every float exponent field, a bound below which the difference of the
// smaller to the larger max-star argument makes the correction vanish in the
// float result: the exact max-star then returns the larger argument.
//  - Larger argument of magnitude in [2^E, 2^(E+1)), E >= -20: for d < -((28 - E) ln 2 + 1)
//    the computed ln(1 + e^d) is below 2^(E-28), far below a quarter of the
//    narrowest float spacing next to the argument (2^(E-24)), so the rounding to
//    float gives the argument back.
//  - Smaller normal magnitudes: for d < -37, 1 + e^d rounds to 1 in double and the
//    correction is exactly 0.
//  - Zero, subnormal, infinite or NaN: never skipped (0 + 0 must still turn -0 into +0).
struct absorb_table {
    std::array<float, 256> bound{};
    constexpr absorb_table() {
        for (int field = 0; field < 256; ++field) {
            const int E = field - 127;
            if (field == 0 || field == 255) {
                bound[field] = -std::numeric_limits<float>::infinity();
            } else if (E >= -20) {
                bound[field] = static_cast<float>(-((28 - E) * 0.6931471805599453 + 1.0));
            } else {
                bound[field] = -37.0F;
            }
        }
    }
};
constexpr absorb_table absorb{};

// ln(1 + e^d) for -38 <= d <= 0 by a degree-4 Taylor expansion around the nearest
// point of a grid of step 1/64: |error| < 7e-14 (fifth derivative at most 1/4, |u| <= 1/128).
struct softplus_table {
    static constexpr int per_unit = 64;
    static constexpr double lowest = -38.0;
    static constexpr int points = 38 * per_unit + 1;
    struct coefficients {
        double c0, c1, c2, c3, c4;  // f, f', f''/2, f'''/6, f''''/24 at the grid point
    };
    std::vector<coefficients> at;

    softplus_table() : at(points) {
        for (int j = 0; j < points; ++j) {
            const double d = -double(j) / per_unit;
            const double s = 1.0 / (1.0 + std::exp(-d));  // the logistic function, f'
            const double a = s * (1.0 - s);               // f''
            at[j] = {std::log1p(std::exp(d)), s, a / 2.0, a * (1.0 - 2.0 * s) / 6.0,
                     a * (1.0 - 6.0 * s + 6.0 * s * s) / 24.0};
        }
    }

    double operator()(double d) const {
        const int j = static_cast<int>(-d * per_unit + 0.5);
        const double u = d + double(j) / per_unit;
        const coefficients& c = at[j];
        return c.c0 + u * (c.c1 + u * (c.c2 + u * (c.c3 + u * c.c4)));
    }
};

const softplus_table& softplus() {
    static const softplus_table table;
    return table;
}

// Bound on the distance between the approximate double sum hi + ln(1 + e^d) and the
// one the exact max-star forms with the mathematical library: approximation error,
// the library's exponential and logarithm (a few units in the last place of numbers
// below 1) and the rounding of both sums.
inline double sum_error_bound(float hi) {
    return 1e-13 + 4e-15 + std::fabs(static_cast<double>(hi)) * 4.5e-16;
}

// The float that every double within `bound` of sum rounds to, or NaN when the
// interval may reach a rounding boundary (or leaves the normal range).
inline float settled_rounding(double sum, double bound) {
    const float c = static_cast<float>(sum);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(c);
    const std::uint32_t field = (bits >> 23) & 0xFFU;
    const bool normal = field - 1U < 0xFDU;  // exponent field 1 ... 253
    // Half the float spacing at c, 2^(field - 151); at a power of two the spacing
    // towards zero is half of that, and the smaller one is taken for both sides.
    const std::uint64_t at_power_of_two = (bits & 0x7FFFFFU) == 0 ? 1U : 0U;
    const double half_gap = std::bit_cast<double>((std::uint64_t(field) + 1023U - 151U - at_power_of_two) << 52);
    const double off = sum - static_cast<double>(c);  // exact: c is the nearest float to sum
    const bool clear = std::fabs(off) + bound < half_gap;
    return (normal & clear) ? c : std::numeric_limits<float>::quiet_NaN();
}

// max_star4 for every pair of arguments, bit for bit, taking two shortcuts: no work
// where the correction cannot reach the float result, and a polynomial correction
// wherever it decides the float rounding beyond doubt; the library's exponential and
// logarithm only for the rest (a fraction of about 1e-6 of the calls).
inline float max_star4_fast(float delta1, float delta2, const softplus_table& table) {
    const float hi = delta1 > delta2 ? delta1 : delta2;
    const float lo = delta1 > delta2 ? delta2 : delta1;
    const float d = lo - hi;
    const unsigned field = (std::bit_cast<std::uint32_t>(hi) >> 23) & 0xFFU;
    if (d < absorb.bound[field]) return hi;
    if (d >= softplus_table::lowest) {
        const float c = settled_rounding(hi + table(d), sum_error_bound(hi));
        if (!std::isnan(c)) return c;
    }
    return static_cast<float>(hi + std::log(1.0 + std::exp(static_cast<double>(d))));
}

static_assert(demod_type == 4, "the fast demapper implements the exact max-star");

}  // namespace

void Somap(std::span<double> ratios, std::span<const double> input, const modulate_data& s) {
    const int M = s.M;
    const int m = s.bits_per_symbol;
    const std::size_t symbols = input.size() / M;
    assert(ratios.size() >= symbols * m);
    // The accumulators only ever hold float values, so they are kept as floats.
    std::array<float, 16> num{};
    std::array<float, 16> den{};
    assert(m <= 16);
    const softplus_table& table = softplus();
    for (std::size_t n = 0; n < symbols; ++n) {
        std::fill_n(num.begin(), m, -1000000.0F);
        std::fill_n(den.begin(), m, -1000000.0F);
        const double* row = input.data() + n * M;
        for (int i = 0; i < M; ++i) {
            const float metric = static_cast<float>(row[i]);
            for (int k = 0; k < m; ++k) {
                float& acc = ((i >> (m - 1 - k)) & 1) ? num[k] : den[k];
                acc = max_star4_fast(acc, metric, table);
            }
        }
        for (int k = 0; k < m; ++k) ratios[n * m + k] = static_cast<double>(num[k]) - static_cast<double>(den[k]);
    }
}

std::vector<double> Somap(std::span<const double> input, const modulate_data& s) {
    std::vector<double> ratios =
        myalloc<double>(static_cast<long long>(s.symbols_per_frame) * s.bits_per_symbol, "modulate", "Somap");
    Somap(ratios, input.first(static_cast<std::size_t>(s.symbols_per_frame) * s.M), s);
    return ratios;
}

void draw_channel_noise(std::span<double> noise, random_seed& seed) {
    Gaussians(seed, noise);
}

void CmlChannel(modulate_data& s) {
    if (s.update_characteristics != 0) prepare_constellation(s);
    assert(s.seed != nullptr);
    ensure_size(s.noise, 2LL * s.symbols_per_frame, "CmlChannel");
    draw_channel_noise(s.noise, *s.seed);
    channel_with_noise(s, s.noise);
}

void channel_with_noise(modulate_data& s, std::span<const double> noise) {
    assert(s.update_characteristics == 0);
    assert(noise.size() >= 2 * std::size_t(s.symbols_per_frame));
    const double EbNo = std::pow(10.0, s.SNR / 10.0);
    const double EsNo = s.rate * EbNo;
    const double variance = 1.0 / (2.0 * EsNo);
    const double sigma = std::sqrt(variance);

    ensure_size(s.received, s.symbols_per_frame, "CmlChannel");
    modulate(s.received, s);
    for (std::size_t i = 0; i < s.received.size(); ++i) {
        std::complex<double>& y = s.received[i];
        const double g1 = noise[2 * i];      // quadrature
        const double g2 = noise[2 * i + 1];  // in-phase
        y = {y.real() + sigma * g2, y.imag() + sigma * g1};
    }

    const long long block_metrics = static_cast<long long>(demap_block) * s.M;
    ensure_size(s.metrics, block_metrics, "Demod2D");
    ensure_size(s.output, static_cast<long long>(s.symbols_per_frame) * s.bits_per_symbol, "Somap");
    const std::span<const std::complex<double>> received(s.received);
    const std::span<double> output(s.output);
    for (int first = 0; first < s.symbols_per_frame; first += demap_block) {
        const int count = std::min(demap_block, s.symbols_per_frame - first);
        const std::span<double> metrics = std::span<double>(s.metrics).first(std::size_t(count) * s.M);
        Demod2D(metrics, received.subspan(first, count), s, EsNo);
        Somap(output.subspan(std::size_t(first) * s.bits_per_symbol, std::size_t(count) * s.bits_per_symbol),
              metrics, s);
    }
}

}  // namespace vardek
