#include "plan/folder_graph.hpp"

#include <algorithm>
#include <functional>
#include <queue>

std::optional<std::vector<std::size_t>> find_cycle(const FolderNeeds& needs) {
    enum class Mark { kNew, kOnPath, kDone };
    std::vector<Mark> marks(needs.size(), Mark::kNew);
    std::vector<std::size_t> path;
    std::optional<std::vector<std::size_t>> cycle;
    // Depth first; the graph is small (one node per folder), recursion depth is its length.
    const std::function<bool(std::size_t)> visit = [&](std::size_t node) {
        marks[node] = Mark::kOnPath;
        path.push_back(node);
        for (const std::size_t next : needs[node]) {
            if (marks[next] == Mark::kOnPath) {
                cycle.emplace(std::find(path.begin(), path.end(), next), path.end());
                cycle->push_back(next);
                return true;
            }
            if (marks[next] == Mark::kNew && visit(next)) return true;
        }
        path.pop_back();
        marks[node] = Mark::kDone;
        return false;
    };
    for (std::size_t node = 0; node < needs.size(); ++node)
        if (marks[node] == Mark::kNew && visit(node)) return cycle;
    return std::nullopt;
}

std::vector<int> waves(const FolderNeeds& needs) {
    std::vector<int> wave(needs.size(), -1);
    const std::function<int(std::size_t)> wave_of = [&](std::size_t node) {
        if (wave[node] >= 0) return wave[node];
        int highest = -1;
        for (const std::size_t need : needs[node]) highest = std::max(highest, wave_of(need));
        return wave[node] = highest + 1;
    };
    for (std::size_t node = 0; node < needs.size(); ++node) wave_of(node);
    return wave;
}

FolderNeeds needed_by(const FolderNeeds& needs) {
    FolderNeeds turned(needs.size());
    for (std::size_t node = 0; node < needs.size(); ++node)
        for (const std::size_t need : needs[node]) turned[need].push_back(node);
    return turned;
}

std::vector<std::vector<std::size_t>> entry_waits(const std::vector<std::size_t>& entries,
                                                  const FolderNeeds& needs, bool reverse) {
    const FolderNeeds turned = reverse ? needed_by(needs) : FolderNeeds{};
    const FolderNeeds& before = reverse ? turned : needs;
    // The entries of each folder (a folder may be selected twice).
    std::vector<std::vector<std::size_t>> entries_of(needs.size());
    for (std::size_t e = 0; e < entries.size(); ++e) entries_of[entries[e]].push_back(e);
    // Entry e waits for the nearest selected folders it needs: the walk goes on through
    // folders not selected (a chain keeps its order when its middle is not selected) and
    // stops at selected ones, whose own waits carry the rest. So each entry costs its direct
    // edges, not the whole closure.
    std::vector<std::vector<std::size_t>> waits_for(entries.size());
    std::vector<std::size_t> seen_by(needs.size(), entries.size());  // the walk that saw it
    std::vector<std::size_t> stack;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        stack.assign(before[entries[e]].begin(), before[entries[e]].end());
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            if (seen_by[node] == e) continue;
            seen_by[node] = e;
            if (!entries_of[node].empty()) {
                for (const std::size_t f : entries_of[node])
                    if (f != e) waits_for[e].push_back(f);
                continue;
            }
            stack.insert(stack.end(), before[node].begin(), before[node].end());
        }
        std::sort(waits_for[e].begin(), waits_for[e].end());
    }
    return waits_for;
}

std::vector<std::size_t> run_order(const std::vector<std::size_t>& entries,
                                   const FolderNeeds& needs, bool reverse) {
    const std::vector<std::vector<std::size_t>> waits_for = entry_waits(entries, needs, reverse);
    // Kahn's algorithm, always taking the earliest ready entry in selection order.
    std::vector<std::size_t> waiting(entries.size());
    std::vector<std::vector<std::size_t>> unblocks(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        waiting[e] = waits_for[e].size();
        for (const std::size_t f : waits_for[e]) unblocks[f].push_back(e);
    }
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t e = 0; e < entries.size(); ++e)
        if (waiting[e] == 0) ready.push(e);
    std::vector<std::size_t> order;
    while (!ready.empty()) {  // what a cycle leaves waiting is not for this to find
        const std::size_t next = ready.top();
        ready.pop();
        order.push_back(next);
        for (const std::size_t e : unblocks[next])
            if (--waiting[e] == 0) ready.push(e);
    }
    return order;
}

std::vector<std::size_t> with_dependencies(const std::vector<std::size_t>& selected,
                                           const FolderNeeds& needs, bool reverse) {
    const FolderNeeds& follow = reverse ? needed_by(needs) : needs;
    std::vector<bool> in(needs.size(), false);
    for (const std::size_t node : selected) in[node] = true;
    std::vector<bool> added(needs.size(), false);
    std::vector<std::size_t> stack(selected.begin(), selected.end());
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        for (const std::size_t next : follow[node]) {
            if (in[next] || added[next]) continue;
            added[next] = true;
            stack.push_back(next);
        }
    }
    std::vector<std::size_t> result = selected;
    for (std::size_t node = 0; node < needs.size(); ++node)
        if (added[node]) result.push_back(node);
    return result;
}
