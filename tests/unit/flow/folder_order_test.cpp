// The order a run takes through its selection, and what it says about it, from dependencies
// made by hand: no files, no logging.

#include "flow/folder_order.hpp"

#include <gtest/gtest.h>

namespace {

// Folders a..e and what each needs; `reads` marks a need that reads the other's state.
struct Fixture {
    std::vector<TerraformFolder> folders;
    FolderDependencies dependencies;

    explicit Fixture(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name(1, static_cast<char>('a' + i));
            folders.push_back(
                {.path = "/clone/" + name, .name = name, .terraform_files = {"x.tf"}});
        }
        dependencies.prerequisites.resize(count);
        dependencies.unresolved.resize(count);
        dependencies.writes.resize(count);
        dependencies.unplaced.resize(count);
        dependencies.managed_elsewhere.resize(count);
        dependencies.too_large.resize(count);
        dependencies.bad_declarations.resize(count);
    }
    Fixture& needs(std::size_t folder, std::size_t prerequisite, bool reads = true) {
        dependencies.prerequisites[folder].push_back(
            reads ? Prerequisite{.folder = prerequisite,
                                 .kind = PrerequisiteKind::kReadsState,
                                 .block = "data.terraform_remote_state.s"}
                  : Prerequisite{.folder = prerequisite, .kind = PrerequisiteKind::kDeclared});
        return *this;
    }
    OrderedSelection order(std::vector<std::optional<std::size_t>> positions,
                           Action action = Action::kApply, bool include = false) const {
        return order_of_selection(folders, dependencies, std::move(positions), action, include);
    }
};

std::vector<std::string> texts(const OrderedSelection& ordered) {
    std::vector<std::string> lines;
    for (const OrderLine& line : ordered.lines)
        lines.push_back((line.level == OrderLine::Level::kWarning ? "WARNING " : "") + line.text);
    return lines;
}

TEST(FolderOrder, PrerequisitesFirstAndEveryReorderingSaid) {
    Fixture f(3);
    f.needs(0, 1).needs(1, 2, false);  // a reads b's state; b lists c
    const OrderedSelection ordered = f.order({0, 1, 2});
    EXPECT_EQ(ordered.order.order, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(ordered.order.waits_for, (std::vector<std::vector<std::size_t>>{{1}, {2}, {}}));
    EXPECT_EQ(texts(ordered),
              (std::vector<std::string>{
                  "Running b before a: a reads its state (data.terraform_remote_state.s)",
                  "Running c before b: b lists it in .tfrunner-after"}));
    EXPECT_EQ(ordered.after, (std::vector<std::vector<std::string>>{{"b"}, {"c"}, {}}));
}

TEST(FolderOrder, DestroyRunsDependantsFirstAndWarnsOfThoseLeftOut) {
    Fixture f(4);
    f.needs(1, 0).needs(2, 0).needs(1, 3);  // b and c read a; b reads d, which stays
    const OrderedSelection ordered = f.order({0, 1}, Action::kDestroy);
    EXPECT_EQ(ordered.order.order, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(texts(ordered),
              (std::vector<std::string>{
                  "WARNING Destroying a, which c needs: not selected, they keep reading what it "
                  "leaves",
                  "Running b before a: b reads its state (data.terraform_remote_state.s)"}));
}

TEST(FolderOrder, AWaitThroughFoldersNotSelectedNamesTheChain) {
    Fixture f(3);
    f.needs(0, 1).needs(1, 2);  // a needs b needs c; b not selected
    const OrderedSelection ordered = f.order({0, 2});
    EXPECT_EQ(ordered.order.order, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(texts(ordered),
              (std::vector<std::string>{"Not running b, which a needs: it is not selected "
                                        "(--include-dependencies adds it)",
                                        "Running c before a: a needs b, which needs c"}));
}

TEST(FolderOrder, IncludeDependenciesGrowsTheSelection) {
    Fixture f(3);
    f.needs(0, 1).needs(1, 2);
    const OrderedSelection ordered = f.order({0}, Action::kApply, true);
    EXPECT_EQ(ordered.added, (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(ordered.positions.size(), 3u);
    EXPECT_EQ(ordered.order.order, (std::vector<std::size_t>{2, 1, 0}));
}

// Writers of one state never run, nor do the folders that read it; a folder that only lists a
// writer in .tfrunner-after reads nothing of it and runs.
TEST(FolderOrder, WritersOfOneStateAndItsReadersAreRefused) {
    Fixture f(5);
    f.dependencies.shared_states.push_back({.address = "s3://b/k", .writers = {0, 1}});
    f.needs(2, 0).needs(3, 1, false);  // c reads a's state; d only lists b
    const OrderedSelection ordered = f.order({0, 2, 3, 4});
    EXPECT_EQ(ordered.shared_state_errors,
              (std::vector<std::string>{"a and b both write the state s3://b/k: neither runs"}));
    EXPECT_EQ(ordered.not_run_reasons, (std::vector<std::optional<std::string>>{
                                           "writes the same state as b",
                                           "reads a state that more than one folder writes (a's)",
                                           std::nullopt, std::nullopt}));
}

TEST(FolderOrder, ASharedStateTheRunDoesNotTouchIsNotItsConcern) {
    Fixture f(3);
    f.dependencies.shared_states.push_back({.address = "s3://b/k", .writers = {0, 1}});
    const OrderedSelection ordered = f.order({2});
    EXPECT_TRUE(ordered.shared_state_errors.empty());
    EXPECT_EQ(ordered.not_run_reasons, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// An entry the list lacks: selection order, nothing waits, and nothing is explained.
TEST(FolderOrder, AnEntryTheListLacksKeepsSelectionOrder) {
    Fixture f(2);
    f.needs(0, 1);
    const OrderedSelection ordered = f.order({0, std::nullopt, 1});
    EXPECT_EQ(ordered.order.order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(ordered.order.waits_for, (std::vector<std::vector<std::size_t>>(3)));
    EXPECT_TRUE(ordered.lines.empty());
}

}  // namespace
