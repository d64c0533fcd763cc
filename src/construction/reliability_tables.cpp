#include "construction/reliability_tables.hpp"

#include <cmath>
#include <numbers>
#include <system_error>

#include "common/myservs.hpp"

namespace vardek {

namespace {

// Constants of the phi approximation.
constexpr double phi_knee = 0.867861;  // boundary of the two pieces
constexpr double phi_alpha = -0.4527;
constexpr double phi_beta = 0.0218;
constexpr double phi_gamma = 0.86;
constexpr double inv_knee = 0.6845772418;  // phi(phi_knee)

// erfc(z) is computed directly below this argument (erfc(20) = 5.4e-176), by
// its asymptotic series from here on.
constexpr double asymptotic_from = 20.0;

// phi^-1 from ln y.
double ga_inverse_phi_log(double log_y) {
    static const double log_inv_knee = std::log(inv_knee);
    if (log_y > log_inv_knee) {
        // 4.304964539 (1 - sqrt(1 + 0.9567131408 ln y)), written as -c x / (1 + sqrt(1 + x))
        // to keep its digits for y close to 1 (tiny means).
        const double x = 0.9567131408 * log_y;
        return 4.304964539 * (-x / (1.0 + std::sqrt(1.0 + x)));
    }
    return std::pow((log_y - phi_beta) / phi_alpha, 1.0 / phi_gamma);
}

// ln erfc(z) for z >= 20: erfc(z) = exp(-z^2) / (z sqrt(pi)) * (1 - 1/(2z^2) + 3/(2z^2)^2 - ...).
double log_erfc_asymptotic(double z) {
    const double t = 1.0 / (2.0 * z * z);
    double term = 1.0;
    double series = 1.0;
    for (int k = 1; k <= 6; ++k) {
        term *= -(2.0 * k - 1.0) * t;
        series += term;
    }
    return -(z * z) - std::log(z * std::sqrt(std::numbers::pi)) + std::log(series);
}

}  // namespace

double ga_log_phi(double m) {
    if (m < phi_knee) return 0.0564 * m * m - 0.48560 * m;
    return phi_alpha * std::pow(m, phi_gamma) + phi_beta;
}

double ga_check_mean(double m) {
    const double log_phi = ga_log_phi(m);
    const double phi = std::exp(log_phi);
    // ln(1 - (1 - phi)^2) = ln phi + ln(2 - phi): this form for small phi, where
    // ln phi carries everything; for phi near 1 the argument is near 1 and the
    // log1p form keeps its digits.
    double log_y = 0.0;
    if (phi < 0.5) {
        log_y = log_phi + std::log(2.0 - phi);
    } else {
        const double q = -std::expm1(log_phi);  // 1 - phi
        log_y = std::log1p(-(q * q));
    }
    return ga_inverse_phi_log(log_y);
}

std::vector<double> ga_means(int n, double m0) {
    std::vector<double> means{m0};
    for (int step = 0; step < n; ++step) {
        std::vector<double> next(2 * means.size());
        for (std::size_t i = 0; i < means.size(); ++i) {
            next[2 * i] = ga_check_mean(means[i]);
            next[2 * i + 1] = 2.0 * means[i];
        }
        means = std::move(next);
    }
    return means;
}

double ga_log_pe(double m) {
    const double z = std::sqrt(m) / 2.0;
    if (z < asymptotic_from) return std::log(0.5 * std::erfc(z));
    return std::log(0.5) + log_erfc_asymptotic(z);
}

double ga_pe(double m) {
    const double z = std::sqrt(m) / 2.0;
    if (z < asymptotic_from) return 0.5 * std::erfc(z);
    return std::exp(ga_log_pe(m));
}

std::string reliability_table_name(int n) { return strprintf("PE_%d_PAM2_L1_0dB.m", n); }

double design_llr_mean_at(double esn0_db) { return design_llr_mean * std::pow(10.0, esn0_db / 10.0); }

void write_reliability_table(std::FILE* fp, int n, double esn0_db) {
    const std::vector<double> means = ga_means(n, esn0_db == 0.0 ? design_llr_mean : design_llr_mean_at(esn0_db));
    std::fprintf(fp,
                 "%% N = %d: bit-channel error probability, mean LLR; Gaussian approximation, BPSK on AWGN, "
                 "Es/N0 = %s dB; records in construction order, first split on the most significant bit\n",
                 1 << n, esn0_db == 0.0 ? "0" : strprintf("%g", esn0_db).c_str());
    for (const double m : means) std::fprintf(fp, "%.17g, %.10g;\n", ga_pe(m), m);
}

void write_reliability_table(const std::filesystem::path& dir, int n, double esn0_db) {
    const std::filesystem::path zdir = dir / "Z";
    std::error_code ec;
    std::filesystem::create_directories(zdir, ec);  // a failure shows at the open below
    file_ptr fp = myfopen((zdir / reliability_table_name(n)).string(), "w", "make_tables");
    write_reliability_table(fp.get(), n, esn0_db);
    if (std::fflush(fp.get()) != 0 || std::ferror(fp.get()) != 0)
        fail(status_open, strprintf("Error in make_tables: cannot write %s\n", (zdir / reliability_table_name(n)).c_str()));
}

}  // namespace vardek
