/*
 * Writes the observation_support table's rows from sets of support edges, either inserting every
 * edge into an emptied table or applying only the difference between two ordered edge sets. Each
 * edge becomes one row of observation id, subject kind and a subject text built from the subject
 * variant. The same three values drive both the insert and the delete through run_for_edge.
 * update_support_rows deletes the rows of gone edges before inserting new ones, then checks the
 * table against the new set.
 */
#include "core/store/support_rows.hpp"

#include <string>
#include <vector>

#include "core/store/row_values.hpp"

namespace karvo::core {
namespace {

// A locator subject is written as its entity id and IP joined by '|'; every other subject
// alternative is written by id_text alone.
std::string support_subject_text(const SupportSubject& subject) {
    return std::visit(
        [](const auto& s) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, LocatorSubject>) {
                return id_text(s.entity) + "|" + ip_text(s.ip);
            } else {
                return id_text(s);
            }
        },
        subject);
}

// Runs the insert or delete for one edge, with its three columns in the order of both.
StoreResult<void> run_for_edge(sqlite::Statement& statement, const SupportEdge& edge) {
    return lift(statement.execute(id_text(edge.observation), subject_kind_text(edge.subject),
                                  support_subject_text(edge.subject)));
}

constexpr std::string_view kInsertEdge =
    "INSERT INTO observation_support (observation_id, subject_kind, subject_id) "
    "VALUES (?1, ?2, ?3)";

}  // namespace

StoreResult<void> insert_support_rows(sqlite::Connection& c, const SupportSet::set_type& edges) {
    auto insert = lift(c.prepare(kInsertEdge));
    if (!insert) return error_of(insert);
    for (const SupportEdge& edge : edges) {
        if (auto done = run_for_edge(*insert, edge); !done) return done;
    }
    return {};
}

StoreResult<bool> update_support_rows(sqlite::Connection& c, const SupportSet::set_type& before,
                                      const SupportSet::set_type& after) {
    std::vector<const SupportEdge*> gone;
    std::vector<const SupportEdge*> added;
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        // A merge walk over both sets. An edge only in before goes to gone, one only in after goes
        // to added, and an edge in both advances both iterators. It relies on both sets iterating
        // in the same ascending order under operator<.
        if (a == after.end() || (b != before.end() && *b < *a)) {
            gone.push_back(&*b++);
        } else if (b == before.end() || *a < *b) {
            added.push_back(&*a++);
        } else {
            ++b;
            ++a;
        }
    }

    auto remove =
        lift(c.prepare("DELETE FROM observation_support "
                       "WHERE observation_id = ?1 AND subject_kind = ?2 AND subject_id = ?3"));
    if (!remove) return error_of(remove);
    for (const SupportEdge* edge : gone) {
        auto done = run_for_edge(*remove, *edge);
        if (!done) return std::unexpected(std::move(done.error()));
        // sqlite3_changes counts the rows changed by the last statement on this connection. Any
        // count other than one shows the table differed from before, so the walk stops at once and
        // leaves the earlier deletes applied.
        if (sqlite3_changes(c.handle()) != 1) return false;
    }
    auto insert = lift(c.prepare(kInsertEdge));
    if (!insert) return error_of(insert);
    for (const SupportEdge* edge : added) {
        auto done = run_for_edge(*insert, *edge);
        if (!done) return std::unexpected(std::move(done.error()));
    }
    // The loops above cannot see rows the table held outside before, so the final answer comes
    // from table_holds_rows given after.size().
    return table_holds_rows(c, "observation_support", after.size());
}

}  // namespace karvo::core
