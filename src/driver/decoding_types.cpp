/*
 * Maps a decoding-type number to a record of memory, initialisation and schedule choices, and
 * turns that record into the step lists of the generic decoder. find_decoding_type comes first,
 * and an empty result means the build does not offer the number. build_schedules then picks its
 * builders from the record, and needs the same float_build flag, because types 20 to 22 are
 * scheduled differently under it.
 */
#include "driver/decoding_types.hpp"

#include "decoders/belief_propagation_generic.hpp"

namespace vardek {

std::optional<decoding_type_t> find_decoding_type(int number, bool float_build) {
    decoding_type_t t;
    t.number = number;
    // All of these types run on double memories and are scheduled, so the record is complete here
    // without the switch.
    if (float_build) {
        if (number < 14 || number > 22) return std::nullopt;
        t.memory = memory_kind::double_full;
        t.init = init_kind::ms_double;
        t.sorter_caller = "bp_sorted";
        t.scheduled = true;
        t.has_prefix = number == 21 || number == 22;
        return t;
    }
    // A field that a case leaves alone keeps its default from the struct: type 4 ends with
    // fixed_full memory, ms_r_init and no sorter buffer.
    switch (number) {
        case 0:
        case 2:
        case 3:
            t.memory = memory_kind::double_full;
            t.init = number == 0 ? init_kind::full : init_kind::full2;
            t.wired = true;
            return t;
        case 1:
            t.init = init_kind::ms_max_ext;
            t.wired = true;
            return t;
        case 4:
            t.wired = true;
            return t;
        case 5:
        case 8:
            t.memory = memory_kind::fixed_reduced;
            t.init = init_kind::reduced;
            t.sorter_caller = "bp_reduced";
            t.uses_destinations = number != 5;
            return t;
        default:
            break;
    }
    // The switch has already returned for 0 to 5 and 8, so 6, 7 and 9 to 22 pass this test.
    if (number < 6 || number > 22) return std::nullopt;
    t.sorter_caller = "bp_sorted";
    t.scheduled = number >= 14;
    t.has_prefix = number == 21 || number == 22;
    return t;
}

void build_schedules(const decoding_type_t& type, bool float_build, generic_steps& f_generico,
                     generic_steps& f_gen_app, int n, int N) {
    if (!type.scheduled) return;
    switch (type.number) {
        case 14: ord_circolare(f_generico, n, N); break;
        case 15: ord_bi_wave(f_generico, n, N); break;
        case 16: ord_all_on(f_generico, n, N); break;
        case 17: ord_stepped(f_generico, n, N); break;
        case 18: ord_lineare(f_generico, n, N); break;
        case 19: ord_lineare_RL(f_generico, n, N); break;
        case 20:
            if (float_build)
                ord_circolare_RL(f_generico, n, N);
            else
                ord_circolare_RL_single_prop(f_generico, n, N, false);
            break;
        case 21:
            if (float_build)
                ord_stepped(f_generico, n, N);
            else
                ord_circolare_RL_single_prop(f_generico, n, N, false);
            break;
        case 22:
            if (float_build) {
                ord_circolare_RL_single_prop(f_generico, n, N, true);
            } else {
                // The second builder replaces the first: the main schedule is the linear one.
                ord_stepped(f_generico, n, N);
                ord_lineare(f_generico, n, N);
            }
            break;
        default: break;
    }
    // Both builds use the linear order for the prefix, over one stage fewer than the main
    // schedule.
    if (type.has_prefix) ord_lineare(f_gen_app, n - 1, N);
}

}  // namespace vardek
