// The registry of decoding types and schedules: every row complete and
// consistent, the builds offering what they should, the schedule lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/registry.hpp"

namespace vardek {
namespace {

// Checks the decoding type and schedule tables row by row, then the functions that read them.
// Lookups are compared by address, so they must return the table's own row and not a copy. Type
// numbers double as positions: they run from 0 without gaps, which makes the table's size the
// first number that finds nothing. The completeness check is also tried from the other side, on
// copies of a good row with a single change each.
TEST(DecodingTypeRegistry, EveryRowIsCompleteAndNumberedInOrder) {
    int expected_number = 0;
    for (const decoding_type_row& row : decoding_type_registry) {
        SCOPED_TRACE("decoding type " + std::to_string(row.number));
        EXPECT_EQ(row.number, expected_number++);
        EXPECT_TRUE(row_is_complete(row));
        EXPECT_EQ(find_decoding_type_row(row.number), &row);
        // The fixed-point build offers every type; the floating-point message
        // build only the scheduled ones, each with a schedule of its own.
        EXPECT_TRUE(offered(row, false));
        EXPECT_EQ(offered(row, true), is_scheduled(row));
    }
    EXPECT_EQ(find_decoding_type_row(-1), nullptr);
    EXPECT_EQ(find_decoding_type_row(static_cast<int>(decoding_type_registry.size())), nullptr);
    EXPECT_FALSE(find_decoding_type(static_cast<int>(decoding_type_registry.size()), false).has_value());
}

TEST(DecodingTypeRegistry, IncompleteRowsAreRecognised) {
    // A copy, so the changes below never reach the registry. The assertion that follows is needed:
    // were this row already incomplete, the later expectations would pass whatever the change did.
    const decoding_type_row complete = *find_decoding_type_row(7);
    ASSERT_TRUE(row_is_complete(complete));
    struct broken {
        const char* what;
        decoding_type_row row;
    };
    // Starts from the complete row on each call, so changes do not add up and a row wrongly
    // accepted points to one rule.
    auto with = [&](auto change) {
        decoding_type_row r = complete;
        change(r);
        return r;
    };
    const broken rows[] = {
        {"no sweep", with([](decoding_type_row& r) { r.sweeps = {sweep_kind::none, sweep_kind::none}; })},
        {"second sweep without a pattern for it",
         with([](decoding_type_row& r) { r.sweeps[1] = sweep_kind::ms_sorted3; })},
        {"floating-point sweep on fixed-point messages",
         with([](decoding_type_row& r) { r.sweeps[0] = sweep_kind::full2_dx; })},
        {"reduced sweep on a full memory", with([](decoding_type_row& r) { r.sweeps[0] = sweep_kind::ms_reduced; })},
        {"permuting sweep without a sorter buffer", with([](decoding_type_row& r) { r.sorter = nullptr; })},
        {"scheduled sweep without a schedule", with([](decoding_type_row& r) { r.sweeps[0] = sweep_kind::generic; })},
        {"schedule on an unscheduled type",
         with([](decoding_type_row& r) { r.schedule = {schedule_id::lineare, schedule_id::none}; })},
        {"set-up dump after a missing prefix", with([](decoding_type_row& r) { r.setup = setup_dump::after_prefix; })},
        {"frame dumps without the run output", with([](decoding_type_row& r) { r.run_output = false; })},
    };
    for (const broken& b : rows) EXPECT_FALSE(row_is_complete(b.row)) << b.what;
}

TEST(DecodingTypeRegistry, TypesNeedingTwoStagesAreTheScheduledOnes) {
    // Both ends of the range belong to it. The comparison works in both directions: a scheduled
    // type outside the range fails, and so does an unscheduled one inside, so the scheduled types
    // must have consecutive numbers.
    const type_range r = types_needing_stages(2);
    for (const decoding_type_row& row : decoding_type_registry) {
        const bool inside = row.number >= r.first && row.number <= r.last;
        EXPECT_EQ(inside, is_scheduled(row)) << row.number;
    }
}

TEST(ScheduleRegistry, EveryScheduleHasItsBuilderAndListsRunInOrder) {
    for (const schedule_row& row : schedule_registry) {
        EXPECT_EQ(find_schedule(row.id), &row);
        EXPECT_NE(row.build, nullptr);
    }
    EXPECT_EQ(find_schedule(schedule_id::none), nullptr);

    // A list of two builders: both names in order, the second one's steps stay.
    generic_steps listed;
    generic_steps linear;
    EXPECT_EQ(build_schedule({schedule_id::stepped, schedule_id::lineare}, listed, 4, 16),
              (std::vector<std::string>{"Stepped", "Linear LR"}));
    // The reference is built by the second builder alone, for the same 4 stages and 16 rows. Had
    // the list kept or appended to the steps of the first builder, the two would differ.
    ord_lineare(linear, 4, 16);
    EXPECT_EQ(listed.tot, linear.tot);
    EXPECT_EQ(listed.vettore_col, linear.vettore_col);
    EXPECT_EQ(listed.vettore_upd, linear.vettore_upd);
    EXPECT_EQ(listed.calc_left, linear.calc_left);
    EXPECT_EQ(listed.calc_right, linear.calc_right);
}

}  // namespace
}  // namespace vardek
