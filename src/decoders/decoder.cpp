/*
 * Turns a decoding type's row into a working decoder state and runs its straightforward sweeps.
 * The row's fields decide which buffers exist, which schedules are built and which initialisation
 * fills the memories, so the same row has to be used for all these steps. make_decoder_workspace
 * comes first because the other steps write into its buffers; build_schedules must precede a
 * generic sweep, and init_memories the first sweep of a decoding. The message type T is int or
 * double, and several choices depend on it at compile time.
 */
#include "decoders/decoder.hpp"

#include <type_traits>
#include <utility>

#include "common/myservs.hpp"
#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"

namespace vardek {
namespace {

// Gives the name under which a message memory is passed to myalloc; the double memories carry a
// suffix of their own.
template <class T>
constexpr const char* memory_label(bool left) {
    if constexpr (std::is_same_v<T, double>)
        return left ? "matrix_messages_left_double" : "matrix_messages_right_double";
    else return left ? "matrix_messages_left" : "matrix_messages_right";
}

// Staging buffers have the size of the full memories, even for a prefix schedule that is later
// built for n - 1 stages.
template <class T>
void allocate_staging(generic_f<T>& g, long long full) {
    g.left_temp = myalloc<T>(full, "main", "matrix_messages_left_temp");
    g.right_temp = myalloc<T>(full, "main", "matrix_messages_right_temp");
}

// The frozen prior of the fixed-point min-sum initialisations.
int min_sum_prior(const decoding_type_row& row, const init_inputs& in) {
    // Any init kind other than ms_max_ext yields R_init, so a caller for which that matters has to
    // check the kind first, as min_sum_prior_column does.
    return row.init == init_kind::ms_max_ext ? in.max_val_ext : in.R_init;
}

}  // namespace

// Allocates just what the row needs and leaves the remaining members as default-constructed. With
// n = 10 and N = 1024 a full memory has 11 * 1024 = 11264 elements, while a reduced right memory
// has 2048.
template <class T>
decoder_workspace<T> make_decoder_workspace(const decoding_type_row& row, int n, int N) {
    decoder_workspace<T> ws;
    // The cast applies to n + 1, so the product with N is formed in long long.
    const long long full = static_cast<long long>(n + 1) * N;
    ws.left = myalloc<T>(full, "main", memory_label<T>(true));
    ws.right = myalloc<T>(row.memory == memory_kind::reduced ? 2LL * N : full, "main", memory_label<T>(false));
    // The permuting sweeps use this column as scratch, so their rows must name a sorter; otherwise
    // temp stays empty and straightforward_sweep would pass on an empty span.
    if (row.sorter != nullptr) ws.temp = myalloc<T>(N, row.sorter, "sorter");
    if (is_scheduled(row)) allocate_staging(ws.schedule, full);
    if (row.prefix != schedule_id::none) allocate_staging(ws.prefix, full);
    return ws;
}

// Fills the staging buffers allocated by make_decoder_workspace and returns the schedule names,
// those of the main schedule first and then those of the prefix. For a row that is not scheduled
// the list is empty and ws stays untouched.
template <class T>
std::vector<std::string> build_schedules(const decoding_type_row& row, bool float_build, decoder_workspace<T>& ws,
                                         int n, int N) {
    if (!is_scheduled(row)) return {};
    std::vector<std::string> names = build_schedule(float_build ? row.float_schedule : row.schedule, ws.schedule, n, N);
    // The prefix covers one stage less, n - 1, at the same N, and is given no second schedule.
    if (row.prefix != schedule_id::none)
        for (std::string& name : build_schedule({row.prefix, schedule_id::none}, ws.prefix, n - 1, N))
            names.push_back(std::move(name));
    return names;
}

// Returns a column of N entries with the prior at the frozen positions, or an empty vector for
// init kinds other than the two min-sum ones. An empty result thus means that this column does not
// apply, not that nothing is frozen.
std::vector<int> min_sum_prior_column(const decoding_type_row& row, const init_inputs& in) {
    if (row.init != init_kind::ms_max_ext && row.init != init_kind::ms_r_init) return {};
    std::vector<int> column = myalloc<int>(in.N, "main", "column");
    const int prior = min_sum_prior(row, in);
    // Entries outside index_b stay as myalloc delivered them. The values in index_b must lie in 0
    // to N - 1, as they are used unchecked.
    for (const int b : in.index_b) column[static_cast<std::size_t>(b)] = prior;
    return column;
}

// Chooses the initialisation by message type first and by row.init second, because the same kind
// can lead to different priors. With ms_r_init the int version puts R_init at the frozen
// positions, whereas the double version uses max_val_ext.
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
                                       static_cast<double>(in.max_val_ext));
                return;
        }
    } else {
        switch (row.init) {
            // Goes with a right memory of 2 * N elements: init_matrix_ms_reduced clears only that
            // much of it, so row.init and row.memory have to agree.
            case init_kind::reduced:
                init_matrix_ms_reduced(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K,
                                       in.max_val_ext);
                return;
            default: {
                init_matrix_ms<int>(ws.left, ws.right, llr, in.index_b, in.index_g, in.nN, in.N, in.K,
                                    min_sum_prior(row, in));
                return;
            }
        }
    }
}

namespace {

using permuting_reference = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);

// The straightforward form of a sweep over permuted columns (the sorter column
// as scratch); nullptr for the other kinds.
permuting_reference permuting_reference_of(sweep_kind kind) {
    // A nullptr is an ordinary answer here and sends straightforward_sweep on to the kinds with
    // other signatures.
    switch (kind) {
        case sweep_kind::ms_reduced: return reference::left_right_message_ms_reduced;
        case sweep_kind::ms_reduced2: return reference::left_right_message_ms_reduced2;
        case sweep_kind::ms_sorted: return reference::left_right_message_ms_sorted;
        case sweep_kind::ms_sorted2: return reference::left_right_message_ms_sorted2;
        case sweep_kind::ms_sorted3: return reference::left_right_message_ms_sorted3;
        default: return nullptr;
    }
}

}  // namespace

// Runs one sweep on the workspace and returns true, or returns false with the memories untouched
// if the kind has no straightforward form for this T. The caller must test the result, as false is
// the only sign that no sweep took place.
template <class T>
bool straightforward_sweep(sweep_kind kind, decoder_workspace<T>& w, const sweep_setup& s) {
    std::span<T> L(w.left);
    std::span<T> R(w.right);
    std::span<T> temp(w.temp);
    // Handled before the type split because this is the one kind served for double as well as int.
    // It also alone uses the built schedule and passes on opcount.
    if (kind == sweep_kind::generic) {
        left_right_message_ms_generic_reference(L, R, temp, w.schedule, s.n, s.N, s.min_val, s.max_val,
                                                s.sfact_left, w.opcount);
        return true;
    }
    // The remaining reference sweeps take int spans, so the branch must be dropped at compile time
    // for double; those calls would not compile otherwise.
    if constexpr (std::is_same_v<T, int>) {
        if (const permuting_reference f = permuting_reference_of(kind)) {
            // These sweeps compute both directions but take a single scale factor, sfact_left;
            // sfact_right is used by right_ms alone.
            f(L, R, temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
            return true;
        }
        switch (kind) {
            case sweep_kind::left_ms:
                reference::left_message_ms(L, R, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
                return true;
            case sweep_kind::right_ms:
                reference::right_message_ms(L, R, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d);
                return true;
            case sweep_kind::ms_sx_v2:
                reference::left_right_message_ms_sx_v2(L, R, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
                return true;
            default: break;
        }
    }
    return false;
}

// The template bodies stand in this source file, so other translation units link against these
// instantiations. A further message type would need its own set here.
template decoder_workspace<int> make_decoder_workspace<int>(const decoding_type_row&, int, int);
template decoder_workspace<double> make_decoder_workspace<double>(const decoding_type_row&, int, int);
template std::vector<std::string> build_schedules<int>(const decoding_type_row&, bool, decoder_workspace<int>&, int,
                                                       int);
template std::vector<std::string> build_schedules<double>(const decoding_type_row&, bool, decoder_workspace<double>&,
                                                          int, int);
template void init_memories<int>(const decoding_type_row&, decoder_workspace<int>&, std::span<const int>,
                                 const init_inputs&);
template void init_memories<double>(const decoding_type_row&, decoder_workspace<double>&, std::span<const double>,
                                    const init_inputs&);

template bool straightforward_sweep<int>(sweep_kind, decoder_workspace<int>&, const sweep_setup&);
template bool straightforward_sweep<double>(sweep_kind, decoder_workspace<double>&, const sweep_setup&);

}  // namespace vardek
