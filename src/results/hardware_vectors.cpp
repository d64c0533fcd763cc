/*
 * Writes decoder memories and per-frame results as text. Memories are stored column by column, N
 * values each, so row r of column c is element c * N + r. The check writers share one pair printer
 * and differ in which memories they pair and at what offset; the int or double format is chosen at
 * compile time. Writers given a plain FILE pointer flush it and leave it open, while the wiring
 * writer takes ownership and closes it. save_details keeps the sent word in the caller's tmp
 * between calls, so each frame must start with its min_point.
 */
#include "results/hardware_vectors.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

#include "common/files.hpp"
#include "common/numeric.hpp"

namespace vardek {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// A printf conversion that does not match its argument is undefined behaviour, so the format
// follows T; every type but double is printed as int.
template <class T>
constexpr const char* pair_format() {
    if constexpr (std::is_same_v<T, double>) return "%f %f\n";
    else return "%d %d\n";
}
template <class T>
constexpr const char* value_comma_format() {
    if constexpr (std::is_same_v<T, double>) return " %f,";
    else return " %d,";
}
template <class T>
constexpr const char* value_last_format() {
    if constexpr (std::is_same_v<T, double>) return " %f";
    else return " %d";
}

template <class T>
void write_pairs(std::FILE* fp, std::span<const T> first, std::span<const T> second, int second_offset, int N) {
    for (int i = 0; i < N; ++i) std::fprintf(fp, pair_format<T>(), first[at(i)], second[at(second_offset + i)]);
    std::fprintf(fp, "\n");
    std::fflush(fp);
}

std::string bits_text(std::span<const int> bits) {
    std::string s;
    for (int b : bits) s += std::to_string(b);
    return s;
}

}  // namespace

template <class T>
void save_hw_check_llr(std::FILE* fp, std::span<const T> llr_in, std::span<const T> right, int N) {
    // The arguments are swapped on purpose: right is printed first although llr_in comes first in
    // the signature.
    write_pairs<T>(fp, right, llr_in, 0, N);
}

template <class T>
void save_hw_check_out(std::FILE* fp, std::span<const T> left, std::span<const T> right, int nN, int N) {
    write_pairs<T>(fp, left, right, nN, N);
}

// nN is ignored; the fixed offset N selects column 1 of the reduced memory.
template <class T>
void save_hw_check_out_reduced(std::FILE* fp, std::span<const T> left, std::span<const T> right, int /*nN*/, int N) {
    write_pairs<T>(fp, left, right, N, N);
}

// Two columns of two values, 1 2 and 3 4, come out as "(( 1, 2),", "( 3, 4)" and ");" on three
// lines; the last value and the last column take no comma.
template <class T>
void save_hw_left_or_right(std::FILE* fp, std::span<const T> m, int n, int N) {
    std::fprintf(fp, "(");
    for (int c = 0; c < n; ++c) {
        std::fprintf(fp, "(");
        for (int r = 0; r < N; ++r)
            std::fprintf(fp, r + 1 < N ? value_comma_format<T>() : value_last_format<T>(), m[at(c * N + r)]);
        std::fprintf(fp, c + 1 < n ? "),\n" : ")\n");
    }
    std::fprintf(fp, ");\n");
    std::fflush(fp);
}

// The template bodies are visible only here, so a further type needs its own instantiation or
// callers fail to link.
template void save_hw_check_llr<int>(std::FILE*, std::span<const int>, std::span<const int>, int);
template void save_hw_check_llr<double>(std::FILE*, std::span<const double>, std::span<const double>, int);
template void save_hw_check_out<int>(std::FILE*, std::span<const int>, std::span<const int>, int, int);
template void save_hw_check_out<double>(std::FILE*, std::span<const double>, std::span<const double>, int, int);
template void save_hw_check_out_reduced<int>(std::FILE*, std::span<const int>, std::span<const int>, int, int);
template void save_hw_check_out_reduced<double>(std::FILE*, std::span<const double>, std::span<const double>, int,
                                                int);
template void save_hw_left_or_right<int>(std::FILE*, std::span<const int>, int, int);
template void save_hw_left_or_right<double>(std::FILE*, std::span<const double>, int, int);

void save_hw_check_matrix(file_ptr fp, std::span<const std::array<int, 2>> matrix_destinations, int N, int n,
                          const std::string& name) {
    for (int c = 0; c < n; ++c) {
        for (int j = 0; j < N; j += 2) {
            // Entries of column c + 1; subtracting N gives the same row one column earlier. With N
            // = 8 and c = 0, the pair {8, 12} is written as (0,8) and (4,12).
            const auto& d = matrix_destinations[at(N + c * N + j)];
            std::fprintf(fp.get(), "(%d,%d),\n", d[0] - N, d[0]);
            std::fprintf(fp.get(), "(%d,%d),\n", d[1] - N, d[1]);
        }
    }
    close_written(std::move(fp), "save_hw_check_matrix", name);
}

void save_details(std::FILE* fp, int curr_iter, int K, std::span<const int> decodedK, std::span<const int> uncodedK,
                  int curr_point, int max_point, double ebn0_min, double ebn0_step, int curr_frame,
                  std::span<int> tmp, int min_point) {
    // uncodedK, decodedK and tmp must each hold at least K values.
    const auto sent = uncodedK.first(at(K));
    const auto recorded = tmp.first(at(K));
    if (curr_frame == 1 && curr_point == 0) {
        std::rewind(fp);
        std::fprintf(fp, "TX");
        // "TX" plus K - 2 spaces is as wide as the K bits of the sent word below it.
        for (int i = 0; i < K - 2; ++i) std::fprintf(fp, " ");
        for (int j = 0; j < max_point; ++j) std::fprintf(fp, "|\t%6.2f", point_ebn0(ebn0_min, ebn0_step, j));
        std::fprintf(fp, "|\n");
    }
    if (curr_point == min_point) {
        std::fprintf(fp, "\n%s|\t", bits_text(sent).c_str());
        std::copy(sent.begin(), sent.end(), recorded.begin());
        // Stands in for each point below min_point, as wide as a real cell with a one-digit
        // iteration count: X, a bar, then X and K - 1 spaces for the K bits.
        const std::string filler = "X|X" + std::string(at(K > 1 ? K - 1 : 0), ' ') + "|\t";
        for (int j = 0; j < min_point; ++j) std::fprintf(fp, "%s", filler.c_str());
    }
    std::fprintf(fp, "%d|%s|\t", curr_iter, bits_text(decodedK.first(at(K))).c_str());
    std::fflush(fp);
    // Compared after the cell is written and flushed, so the file already shows the mismatching
    // frame when the run fails.
    if (!std::equal(sent.begin(), sent.end(), recorded.begin()))
        fail(status_desync, "Error: Desynchronization- frame sent " + bits_text(sent) + " but expected to be " +
                                bits_text(recorded) +
                                strprintf(".\n curr_point=%d, curr_frame=%d.\n", curr_point, curr_frame));
}

void print_matrix(std::span<const int> m, int n, int N) {
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < n; ++j) std::printf("%d\t", m[at(i + N * j)]);
        std::printf("\n");
    }
    std::printf("\n");
}

}  // namespace vardek
