#include "decoders/registry.hpp"

namespace vardek {

std::vector<std::string> build_schedule(const schedule_list& list, generic_steps& g, int n, int N) {
    std::vector<std::string> names;
    for (const schedule_id id : list)
        if (const schedule_row* row = find_schedule(id)) names.emplace_back(row->build(g, n, N));
    return names;
}

std::optional<decoding_type_row> find_decoding_type(int number, bool float_build) {
    const decoding_type_row* row = find_decoding_type_row(number);
    if (row == nullptr || !offered(*row, float_build)) return std::nullopt;
    return *row;
}

namespace {

bool floating_sweep(sweep_kind k) {
    return k == sweep_kind::left_full || k == sweep_kind::right_full || k == sweep_kind::full2_dx ||
           k == sweep_kind::full2_sx;
}
bool wired_sweep(sweep_kind k) {
    return floating_sweep(k) || k == sweep_kind::left_ms || k == sweep_kind::right_ms || k == sweep_kind::ms_sx_v2;
}
bool reduced_sweep(sweep_kind k) { return k == sweep_kind::ms_reduced || k == sweep_kind::ms_reduced2; }

}  // namespace

bool row_is_complete(const decoding_type_row& row) {
    const sweep_kind first = row.sweeps[0];
    const sweep_kind second = row.sweeps[1];
    if (first == sweep_kind::none) return false;
    // A pattern with two sweeps names two, a pattern with one names one.
    if ((row.pattern == sweep_pattern::one) != (second == sweep_kind::none)) return false;
    for (const sweep_kind k : row.sweeps) {
        if (k == sweep_kind::none) continue;
        // The message type, the memory shape and the graph agree with every sweep.
        if (floating_sweep(k) != (row.messages == message_kind::floating)) return false;
        if (reduced_sweep(k) != (row.memory == memory_kind::reduced)) return false;
        if (wired_sweep(k) != row.wired) return false;
        if (!wired_sweep(k) && row.sorter == nullptr) return false;
    }
    const bool floating_init = row.init == init_kind::full || row.init == init_kind::full2;
    if (floating_init != (row.messages == message_kind::floating)) return false;
    if ((row.init == init_kind::reduced) != (row.memory == memory_kind::reduced)) return false;
    // The scheduled decoder, and only it, has a schedule in the fixed-point build and needs two stages.
    const bool scheduled = is_scheduled(row);
    if (scheduled != (row.schedule[0] != schedule_id::none)) return false;
    if (!scheduled && (row.float_schedule[0] != schedule_id::none || row.prefix != schedule_id::none)) return false;
    for (const schedule_list& list : {row.schedule, row.float_schedule})
        for (const schedule_id id : list)
            if (id != schedule_id::none && find_schedule(id) == nullptr) return false;
    if (row.min_stages != (scheduled ? 2 : 1)) return false;
    // The test vectors hold fixed-point messages; the set-up dump after the
    // prefix needs a prefix, and only fixed-point types write frame dumps.
    if (row.frame_dumps && !row.run_output) return false;
    if ((row.frame_dumps || row.run_output) && row.messages != message_kind::fixed) return false;
    if ((row.setup == setup_dump::after_prefix) != (row.prefix != schedule_id::none)) return false;
    if (row.setup != setup_dump::never && !row.frame_dumps) return false;
    return true;
}

}  // namespace vardek
