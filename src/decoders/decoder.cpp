#include "decoders/decoder.hpp"

#include <type_traits>

#include "common/myservs.hpp"
#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_reduced.hpp"

namespace vardek {
namespace {

template <class T>
constexpr const char* memory_label(bool left) {
    if constexpr (std::is_same_v<T, double>)
        return left ? "matrix_messages_left_double" : "matrix_messages_right_double";
    else return left ? "matrix_messages_left" : "matrix_messages_right";
}

template <class T>
void allocate_staging(generic_f<T>& g, long long full) {
    g.left_temp = myalloc<T>(full, "main", "matrix_messages_left_temp");
    g.right_temp = myalloc<T>(full, "main", "matrix_messages_right_temp");
}

}  // namespace

template <class T>
decoder_workspace<T> make_decoder_workspace(const decoding_type_row& row, int n, int N) {
    decoder_workspace<T> ws;
    const long long full = static_cast<long long>(n + 1) * N;
    ws.left = myalloc<T>(full, "main", memory_label<T>(true));
    ws.right = myalloc<T>(row.memory == memory_kind::reduced ? 2LL * N : full, "main", memory_label<T>(false));
    if (row.sorter != nullptr) ws.temp = myalloc<T>(N, row.sorter, "sorter");
    if (is_scheduled(row)) allocate_staging(ws.schedule, full);
    if (row.prefix != schedule_id::none) allocate_staging(ws.prefix, full);
    return ws;
}

template <class T>
void build_schedules(const decoding_type_row& row, bool float_build, decoder_workspace<T>& ws, int n, int N) {
    if (!is_scheduled(row)) return;
    build_schedule(float_build ? row.float_schedule : row.schedule, ws.schedule, n, N);
    if (row.prefix != schedule_id::none) build_schedule({row.prefix, schedule_id::none}, ws.prefix, n - 1, N);
}

template <class T>
void init_memories(const decoding_type_row& row, decoder_workspace<T>& ws, std::span<const T> llr,
                   const init_inputs& in) {
    if constexpr (std::is_same_v<T, double>) {
        switch (row.init) {
            case init_kind::full:
                init_matrix_full(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K, certainty_value);
                return;
            case init_kind::full2:
                init_matrix_full2(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K, certainty_value);
                return;
            default:
                // The floating-point message build: the extrinsic bound as frozen prior.
                init_matrix_ms<double>(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K,
                                       static_cast<double>(in.max_val_ext), false);
                return;
        }
    } else {
        switch (row.init) {
            case init_kind::reduced:
                init_matrix_ms_reduced(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K,
                                       in.max_val_ext);
                return;
            default: {
                const int frozen = row.init == init_kind::ms_max_ext ? in.max_val_ext : in.R_init;
                init_matrix_ms<int>(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K, frozen, false);
                return;
            }
        }
    }
}

template decoder_workspace<int> make_decoder_workspace<int>(const decoding_type_row&, int, int);
template decoder_workspace<double> make_decoder_workspace<double>(const decoding_type_row&, int, int);
template void build_schedules<int>(const decoding_type_row&, bool, decoder_workspace<int>&, int, int);
template void build_schedules<double>(const decoding_type_row&, bool, decoder_workspace<double>&, int, int);
template void init_memories<int>(const decoding_type_row&, decoder_workspace<int>&, std::span<const int>,
                                 const init_inputs&);
template void init_memories<double>(const decoding_type_row&, decoder_workspace<double>&, std::span<const double>,
                                    const init_inputs&);

}  // namespace vardek
