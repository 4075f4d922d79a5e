#pragma once
// The schema of quorvane.db: twelve batches of CREATE ... IF NOT EXISTS statements with each
// table's base columns, and the columns added to older tables, in the order they are added.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Run in order, each statement by itself; the first failure stops the opening.
std::span<const std::string_view> schema_batches();

struct AddedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view declaration; // put verbatim after the column name
};
const std::vector<AddedColumn>& added_columns();

// The indexes made after the added columns, since they cover some of them.
std::string_view late_indexes();

// The counts the dashboard shows, kept current by triggers on every write of a brief or an
// article (per site and status, and the briefs per day of creation), so reading them does not
// grow with the rows. Made after the added columns, which the triggers read.
const std::string& kept_counts();

// Fills the kept counts from the rows once a file has them fresh (the fill goes by the
// indexes); `kept_counts_mark` in start_marks records that the fill ran.
std::string_view kept_counts_fill();
inline constexpr std::string_view k_kept_counts_mark = "kept_counts";

// The scored articles that used no learned rule, kept by triggers on articles and lesson_usage
// (made after the added columns, like the counts), and their fill from the rows the first time
// a file has them, marked in start_marks as `rule_free_scores_mark`.
const std::string& rule_free_scores();
std::string_view rule_free_scores_fill();
inline constexpr std::string_view k_rule_free_scores_mark = "rule_free_scores";

// Each article's number of failed quality checks, kept by triggers on quality_checks, and its
// fill from the rows the first time a file has it, marked as `failed_check_counts_mark`.
const std::string& failed_check_counts();
std::string_view failed_check_counts_fill();
inline constexpr std::string_view k_failed_check_counts_mark = "failed_check_counts";

} // namespace qv
