// Reliability tables for code construction: bit-channel error probabilities of
// a polar code on BPSK over the AWGN channel by the Gaussian approximation of
// density evolution, and the writer of the table files the construction reads.
//
// Design point: Es/N0 = 0 dB for unit-energy BPSK symbols, i.e. noise variance
// sigma^2 = 1/2 per real dimension and channel LLRs of mean 2/sigma^2 = 4
// (Eb/N0 = 3.01 dB at rate 1/2).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vardek {

inline constexpr double design_llr_mean = 4.0;

// ln phi(m) of the two-piece approximation of phi (Chung, Richardson, Urbanke):
// 0.0564 m^2 - 0.48560 m below 0.867861, -0.4527 m^0.86 + 0.0218 above.
double ga_log_phi(double m);

// Mean LLR of the worse (check) branch of one polarisation step from a channel
// of mean m: phi^-1(1 - (1 - phi(m))^2), evaluated in the log domain so that it
// stays accurate where phi(m) underflows and where m is tiny.
double ga_check_mean(double m);

// Mean LLRs of the 2^n bit channels, in record order: record r's first
// polarisation step is the most significant bit of r (bit 1 the better branch,
// of mean 2m). The construction stores record r at channel rev(r).
std::vector<double> ga_means(int n, double m0 = design_llr_mean);

// ln Pe of a bit channel of mean m, Pe = Q(sqrt(m / 2)) = erfc(sqrt(m) / 2) / 2,
// with an asymptotic series where erfc would underflow.
double ga_log_pe(double m);

// Pe itself: erfc(sqrt(m) / 2) / 2 directly while erfc is well inside the normal
// range, exp(ga_log_pe(m)) beyond (denormal, and 0 below the smallest denormal).
double ga_pe(double m);

// "PE_<n>_PAM2_L1_0dB.m"
std::string reliability_table_name(int n);

// The channel LLR mean of unit-energy BPSK at a design Es/N0 (dB): 4 Es/N0.
double design_llr_mean_at(double esn0_db);

// Writes the table for N = 2^n at design Es/N0 esn0_db: one header line, then per
// record "<Pe>, <mean LLR>;" on a line of its own, Pe printed with 17 significant
// digits (exact round trip; below the smallest denormal it reads back as 0).
void write_reliability_table(std::FILE* fp, int n, double esn0_db = 0.0);

// Writes dir/Z/PE_<n>_PAM2_L1_0dB.m (the name the construction reads, whatever
// the design Es/N0), creating dir/Z when needed; a file that cannot be created
// ends with the checked-open message (caller "make_tables").
void write_reliability_table(const std::filesystem::path& dir, int n, double esn0_db = 0.0);

}  // namespace vardek
