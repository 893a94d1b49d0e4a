/*
 * Turns a plan's JSON into a ChangeSet in one streaming pass. Source hands bytes to RapidJSON,
 * which calls PlanReader's handlers; these keep a stack of Frames that says what the current
 * bracket means, collect one Entry at a time and hash its contents into entry_hash_. When a
 * resource or output entry closes, its finish method judges the actions, then counts the entry and
 * feeds the two HMACs, or drops it. result runs after the parse, because drift depends on totals
 * and lists complete only then. A handler that returns false stops the parser, with the reason
 * left in error_.
 */
#include "changes/plan_json_reader.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace changes {

namespace {

// Fed first to both hashes, so a fingerprint of another kind or version never equals one.
constexpr std::string_view kDomain = "tfrunner change set 1\n";

// One Frame is pushed per open bracket, so the top of the stack tells the handlers how to read the
// next key, scalar or bracket. What _open does not recognise becomes kSkip, or kValue inside an
// entry, and everything nested below it stays so.
enum class Frame {
    kTop,             // the plan's object
    kSkip,            // what the change set does not need (planned_values, prior_state, ...)
    kResourceList,    // resource_changes or resource_drift
    kResource,        // one of their entries
    kChange,          // its "change"
    kActions,         // an "actions" list
    kReplacePaths,    // "replace_paths"
    kReplacePath,     // one of them: a list of steps
    kValue,           // inside a value: hashed, never kept
    kOutputs,         // "output_changes"
    kOutput,          // one output's change
    kRelevantList,    // "relevant_attributes"
    kRelevant,        // one of them
    kPrior,           // "prior_state" and its "values"
    kPriorModule,     // its root_module, or one of child_modules
    kPriorModules,    // a child_modules list
    kPriorResources,  // a module's resources
};

enum class Action {
    kNoOp,
    kCreate,
    kRead,
    kUpdate,
    kDelete,
    kReplace,
    kForget,
    kCreateForget,
    kUnknown
};

// Both orders of create and delete mean a replacement. An empty list, a longer one or a word not
// listed here gives kUnknown, which is counted and reported rather than taken for a no-op.
Action action_of(const std::vector<std::string>& actions) {
    if (actions.size() == 1) {
        const std::string& a = actions[0];
        if (a == "no-op") return Action::kNoOp;
        if (a == "create") return Action::kCreate;
        if (a == "read") return Action::kRead;
        if (a == "update") return Action::kUpdate;
        if (a == "delete") return Action::kDelete;
        if (a == "forget") return Action::kForget;
    } else if (actions.size() == 2) {
        if ((actions[0] == "delete" && actions[1] == "create") ||
            (actions[0] == "create" && actions[1] == "delete"))
            return Action::kReplace;
        if (actions[0] == "create" && actions[1] == "forget") return Action::kCreateForget;
    }
    return Action::kUnknown;
}

// Decides whether a replace-path step can be written without quotes: cidr_block and a-b can, while
// 0a, a.b and the empty text cannot. The casts matter, as isdigit and isalnum are undefined for
// negative char values.
bool is_identifier(std::string_view name) {
    if (name.empty() || (std::isdigit(static_cast<unsigned char>(name[0])) != 0)) return false;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-') return false;
    }
    return true;
}

// One entry of resource_changes, resource_drift or output_changes while it is read.
struct Entry {
    std::string address;  // an output's name for an output
    std::string previous_address;
    std::string mode;
    std::optional<std::string> deposed;
    std::string action_reason;
    std::vector<std::string> actions;
    std::vector<std::string> replace_paths;
    std::string path;  // the replace path being read
    bool importing = false;
};

// The handlers run in document order and share key_, entry_ and the stack, so one PlanReader reads
// one document; result moves the set out and ends its use.
class PlanReader {
  public:
    explicit PlanReader(const DigestKey& key) : fingerprint_(key), shape_(key) {
        fingerprint_.update(kDomain);
        shape_.update(kDomain);
    }

    // RapidJSON's SAX interface (numbers come as their text: kParseNumbersAsStringsFlag).
    using Ch = char;
    // Each scalar becomes a one-letter tag plus its text, so the string "1" (tag s) and the number
    // 1 (tag d) hash differently although their text is the same.
    bool Null() { return _scalar('n', {}); }
    bool Bool(bool value) { return _scalar(value ? 't' : 'f', {}); }
    bool RawNumber(const char* text, rapidjson::SizeType size, bool /*copy*/) {
        return _scalar('d', std::string_view(text, size));
    }
    // Never called with kParseNumbersAsStringsFlag.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    bool String(const char* text, rapidjson::SizeType size, bool /*copy*/) {
        return _scalar('s', std::string_view(text, size));
    }
    bool StartObject() { return _open('{'); }
    bool EndObject(rapidjson::SizeType /*members*/) { return _close('}'); }
    bool StartArray() { return _open('['); }
    bool EndArray(rapidjson::SizeType /*elements*/) { return _close(']'); }
    bool Key(const char* text, rapidjson::SizeType size, bool /*copy*/) {
        return key(std::string_view(text, size));
    }
    bool key(std::string_view name);

    // What the parser said went wrong, when it did (and not because a handler stopped it).
    void parse_failed(const std::string& message) { parse_message_ = message; }

    // After the parse: the change set, or why there is none. `ran_out`: the parser asked for
    // more than the input held; `total`: the input's length.
    tl::expected<ChangeSet, ReadError> result(bool parsed, bool ran_out, std::size_t total);

  private:
    bool _open(char bracket);
    bool _close(char bracket);
    bool _scalar(char tag, std::string_view text);
    bool _fail(ReadErrorKind kind, std::string message) {
        error_ = ReadError{kind, std::move(message)};
        return false;
    }

    // Values are hashed inside an entry that counts, except those of a no-op entry read
    // after its actions said so (most of a large state's entries).
    bool _hashing() const { return in_entry_ && quiet_depth_ == 0; }
    // Feeds one token to the entry's hash. A token with text carries the text's length first, so
    // that neighbours cannot run together: without it the strings "ab" and "c" would go in as
    // sabsc, and so would the single string "absc".
    void _emit(char tag, std::string_view text = {}) {
        if (!_hashing()) return;
        entry_hash_.update(std::string_view(&tag, 1));
        if (tag == 's' || tag == 'k' || tag == 'd' || tag == 'i' || tag == 'u' || tag == 'o') {
            const std::uint64_t size = text.size();
            entry_hash_.update(std::string_view(reinterpret_cast<const char*>(&size), sizeof size));
            entry_hash_.update(text);
        }
    }
    // Whether the value under key_ in the current change or output entry is left unhashed.
    bool _quiet_value() const;
    void _start_entry(Frame kind);
    void _finish_resource();
    void _finish_drift();
    void _finish_output();
    void _feed_shape(char tag);

    std::vector<Frame> stack_;
    std::string key_;  // the key whose value comes next, in the frames that look at keys
    bool in_drift_ = false;
    // False between entries and inside drift entries, which are judged by their actions alone.
    bool in_entry_ = false;
    std::size_t quiet_depth_ = 0;  // the stack's size when a quiet value began; 0: none
    Entry entry_;
    Sha256 entry_hash_;
    Hmac fingerprint_;
    Hmac shape_;
    ChangeSet set_;
    bool format_seen_ = false;
    std::optional<bool> applyable_;
    // Held back until result, since relevant_attributes may come after resource_drift in the
    // document.
    std::vector<std::string> drifted_;
    std::unordered_set<std::string> relevant_;
    bool relevant_to_all_ = false;  // a relevant attribute that names no resource
    std::optional<std::string> relevant_resource_;
    std::optional<ReadError> error_;
    std::string parse_message_;
};

// A value is quiet only once the actions read so far are exactly one no-op and the address has not
// moved. Values that come before the actions in the JSON are hashed, as nothing is known of the
// entry yet. The three keys tested first are exempt, so their contents are hashed whatever the
// actions say.
bool PlanReader::_quiet_value() const {
    if (key_ == "actions" || key_ == "replace_paths" || key_ == "importing") return false;
    if (entry_.actions.size() != 1 || entry_.actions[0] != "no-op") return false;
    return entry_.previous_address.empty() || entry_.previous_address == entry_.address;
}

// Clears entry_ and switches hashing on, except for drift. It must run before _open emits the
// bracket, so that an entry's hash begins with its own brace. For an output the name, still in
// key_, goes in ahead of that brace under the tag o.
void PlanReader::_start_entry(Frame kind) {
    entry_ = Entry{};
    in_entry_ = !in_drift_ || kind == Frame::kOutput;
    if (kind == Frame::kOutput) {
        entry_.address = key_;
        _emit('o', key_);
    }
}

bool PlanReader::key(std::string_view name) {
    const Frame frame = stack_.back();
    switch (frame) {
        case Frame::kTop:
        case Frame::kResource:
        case Frame::kChange:
        case Frame::kOutputs:
        case Frame::kOutput:
        case Frame::kRelevant:
        case Frame::kPrior:
        case Frame::kPriorModule:
            key_ = name;
            break;
        default:
            break;
    }
    // An output's name is left out here because _start_entry feeds it under its own tag.
    if (frame != Frame::kOutputs) _emit('k', name);
    return true;
}

// Chooses the new bracket's frame from its parent's frame and, where the parent looks at keys,
// from key_. A known key with the wrong kind of bracket is no error: output_changes given as a
// list is simply skipped.
bool PlanReader::_open(char bracket) {
    if (stack_.empty()) {
        if (bracket != '{') return _fail(ReadErrorKind::kNotAPlan, "the document is not an object");
        stack_.push_back(Frame::kTop);
        return true;
    }
    const Frame parent = stack_.back();
    Frame next = Frame::kSkip;
    switch (parent) {
        case Frame::kTop:
            if (bracket == '[' && (key_ == "resource_changes" || key_ == "resource_drift")) {
                next = Frame::kResourceList;
                // Both lists share the same frames; this flag is what later sends an entry to
                // _finish_drift or _finish_resource.
                in_drift_ = key_ == "resource_drift";
            } else if (bracket == '{' && key_ == "output_changes") {
                next = Frame::kOutputs;
            } else if (bracket == '[' && key_ == "relevant_attributes") {
                next = Frame::kRelevantList;
            } else if (bracket == '{' && key_ == "prior_state") {
                next = Frame::kPrior;
            }
            break;
        case Frame::kPrior:
            // "values" gives kPrior again because root_module sits one level below it. From there
            // child_modules leads back to kPriorModule, so resources are counted in modules at
            // whatever depth.
            if (bracket == '{' && key_ == "values") next = Frame::kPrior;
            if (bracket == '{' && key_ == "root_module") next = Frame::kPriorModule;
            break;
        case Frame::kPriorModule:
            if (bracket == '[' && key_ == "resources") next = Frame::kPriorResources;
            if (bracket == '[' && key_ == "child_modules") next = Frame::kPriorModules;
            break;
        case Frame::kPriorModules:
            if (bracket == '{') next = Frame::kPriorModule;
            break;
        case Frame::kPriorResources:
            if (bracket == '{') ++set_.prior_resources;
            break;
        case Frame::kResourceList:
            if (bracket == '{') {
                next = Frame::kResource;
                _start_entry(Frame::kResource);
            }
            break;
        case Frame::kOutputs:
            if (bracket == '{') {
                next = Frame::kOutput;
                in_drift_ = false;
                _start_entry(Frame::kOutput);
            }
            break;
        case Frame::kResource:
            next = (bracket == '{' && key_ == "change") ? Frame::kChange : Frame::kValue;
            break;
        case Frame::kChange:
        // An output's entry is itself the change, with no "change" object in between, so the two
        // frames share this case. Only a resource's replace_paths is read as steps.
        case Frame::kOutput:
            if (bracket == '[' && key_ == "actions") {
                next = Frame::kActions;
            } else if (bracket == '[' && key_ == "replace_paths" && parent == Frame::kChange) {
                next = Frame::kReplacePaths;
            } else {
                next = Frame::kValue;
                if (key_ == "importing") entry_.importing = true;
                if (quiet_depth_ == 0 && _quiet_value()) {
                    _emit(bracket);
                    // The stack's size before the push marks the quiet value. In a resource that
                    // is 4 (kTop, kResourceList, kResource, kChange): the value becomes the fifth
                    // frame, deeper ones come and go above it, and _close ends the quiet when
                    // popping brings the size back to 4. The bracket is emitted first, because
                    // nothing more is hashed once the mark is set.
                    quiet_depth_ = stack_.size();
                    stack_.push_back(next);
                    return true;
                }
            }
            break;
        case Frame::kReplacePaths:
            next = bracket == '[' ? Frame::kReplacePath : Frame::kValue;
            entry_.path.clear();
            break;
        case Frame::kRelevantList:
            if (bracket == '{') {
                next = Frame::kRelevant;
                // Cleared for each attribute, so that one without a resource does not inherit the
                // name from the one before.
                relevant_resource_.reset();
            }
            break;
        case Frame::kActions:
        case Frame::kReplacePath:
        case Frame::kValue:
            next = Frame::kValue;
            break;
        case Frame::kRelevant:
        case Frame::kSkip:
            next = Frame::kSkip;
            break;
    }
    _emit(bracket);
    stack_.push_back(next);
    return true;
}

bool PlanReader::_close(char bracket) {
    // Emitted before any state changes, while in_entry_ and quiet_depth_ still describe what is
    // being closed: an entry's closing brace belongs to its hash, and a quiet value's closing
    // bracket must stay out of it.
    _emit(bracket);
    const Frame frame = stack_.back();
    stack_.pop_back();
    if (quiet_depth_ != 0 && stack_.size() == quiet_depth_) quiet_depth_ = 0;
    switch (frame) {
        case Frame::kResource:
            in_drift_ ? _finish_drift() : _finish_resource();
            break;
        case Frame::kOutput:
            _finish_output();
            break;
        case Frame::kReplacePath:
            entry_.replace_paths.push_back(entry_.path);
            break;
        case Frame::kRelevant:
            // An attribute with no resource, or an empty one, cannot be tied to an address, so
            // from then on every drifted resource counts as relevant.
            if (relevant_resource_) {
                if (relevant_resource_->empty()) relevant_to_all_ = true;
                relevant_.insert(*relevant_resource_);
            } else {
                relevant_to_all_ = true;
            }
            break;
        default:
            break;
    }
    return true;
}

bool PlanReader::_scalar(char tag, std::string_view text) {
    if (stack_.empty()) return _fail(ReadErrorKind::kNotAPlan, "the document is not an object");
    const Frame frame = stack_.back();
    // Covers a scalar directly under the change, such as "before": null. It opens no frame, so
    // quiet_depth_ is never set for it and the test has to be made here.
    const bool quiet_scalar =
        (frame == Frame::kChange || frame == Frame::kOutput) && quiet_depth_ == 0 && _quiet_value();
    if (!quiet_scalar) _emit(tag, text);
    switch (frame) {
        case Frame::kTop:
            if (key_ == "format_version") {
                if (tag != 's')
                    return _fail(ReadErrorKind::kNotAPlan, "its format_version is not a text");
                format_seen_ = true;
                set_.format_version = std::string(text);
                // Compares what stands before the first dot: 1.2 gives 1 and passes, 10.0 gives 10
                // and is refused. Without a dot find returns npos and substr takes the whole text,
                // so a bare 1 passes too.
                if (text.substr(0, text.find('.')) != "1")
                    return _fail(ReadErrorKind::kUnsupportedFormat,
                                 "format_version " + std::string(text) +
                                     " is not supported (1.x is): a Terraform newer than this "
                                     "tfrunner knows");
            } else if (key_ == "terraform_version" && tag == 's') {
                set_.terraform_version = std::string(text);
            } else if (key_ == "applyable" && (tag == 't' || tag == 'f')) {
                applyable_ = tag == 't';
            } else if (key_ == "errored" && (tag == 't' || tag == 'f')) {
                set_.errored = tag == 't';
            } else if (key_ == "complete" && (tag == 't' || tag == 'f')) {
                set_.complete = tag == 't';
            }
            break;
        case Frame::kResource:
            if (tag == 's') {
                if (key_ == "address")
                    entry_.address = std::string(text);
                else if (key_ == "previous_address")
                    entry_.previous_address = std::string(text);
                else if (key_ == "mode")
                    entry_.mode = std::string(text);
                else if (key_ == "deposed")
                    entry_.deposed = std::string(text);
                else if (key_ == "action_reason")
                    entry_.action_reason = std::string(text);
            }
            break;
        case Frame::kChange:
            // Null means no import. One given as an object is noted in _open instead.
            if (key_ == "importing" && tag != 'n') entry_.importing = true;
            break;
        case Frame::kActions:
            if (tag == 's')
                entry_.actions.emplace_back(text);
            else
                entry_.actions.emplace_back("?");  // kept as given: never a known action
            break;
        case Frame::kReplacePath:
            if (tag == 's') {
                // Builds the path step by step: "ingress", 0, "cidr_blocks" gives ingress, then
                // ingress[0], then ingress[0].cidr_blocks, while "tags", "a.b" gives tags["a.b"].
                // The first name gets no dot, as nothing stands before it.
                if (entry_.path.empty() && is_identifier(text)) {
                    entry_.path = text;
                } else if (is_identifier(text)) {
                    entry_.path += '.';
                    entry_.path += text;
                } else {
                    entry_.path += "[\"";
                    entry_.path += text;
                    entry_.path += "\"]";
                }
            } else {
                entry_.path += '[';
                entry_.path += text;
                entry_.path += ']';
            }
            break;
        case Frame::kRelevant:
            if (key_ == "resource" && tag == 's') relevant_resource_ = std::string(text);
            break;
        default:
            break;
    }
    return true;
}

// The shape covers what is done to which address, but no values: two plans that differ only in an
// attribute's new value share a shape and not a fingerprint. Each text goes in after its length,
// and a missing deposed key counts as an empty one. The newline ends the actions, whose number is
// not written.
void PlanReader::_feed_shape(char tag) {
    const auto feed = [this](std::string_view text) {
        const std::uint64_t size = text.size();
        shape_.update(std::string_view(reinterpret_cast<const char*>(&size), sizeof size));
        shape_.update(text);
    };
    shape_.update(std::string_view(&tag, 1));
    feed(entry_.address);
    feed(entry_.previous_address);
    feed(entry_.deposed.value_or(""));
    shape_.update(entry_.importing ? "I" : "-");
    for (const auto& action : entry_.actions) feed(action);
    shape_.update("\n");
}

void PlanReader::_finish_resource() {
    in_entry_ = false;
    // finish also resets entry_hash_, so it must run before the early return below; otherwise a
    // dropped entry's bytes would run into the next entry's digest.
    const auto digest = entry_hash_.finish();
    const Action action = action_of(entry_.actions);
    const bool moved =
        !entry_.previous_address.empty() && entry_.previous_address != entry_.address;
    // A moved or imported resource counts even when its action is a no-op. One entry can raise
    // several counts: moved, imported and updated adds one each to move, import and update.
    if (action == Action::kNoOp && !moved && !entry_.importing) return;

    // Only the entry's digest enters the HMAC, after a letter that keeps resources apart from
    // outputs. Order matters: the same entries listed in another order give another fingerprint.
    fingerprint_.update("R");
    fingerprint_.update(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    _feed_shape('R');

    ChangeCounts& counts = set_.counts;
    if (moved) ++counts.move;
    if (entry_.importing) ++counts.import;
    // Terraform shows no deleted data source: it only leaves the state.
    const bool data_delete = entry_.mode == "data" && action == Action::kDelete;
    switch (action) {
        case Action::kNoOp:
            break;
        case Action::kCreate:
        case Action::kCreateForget:
            ++counts.create;
            break;
        case Action::kRead:
            ++counts.read;
            break;
        case Action::kUpdate:
            ++counts.update;
            break;
        case Action::kForget:
            ++counts.forget;
            break;
        case Action::kDelete:
        case Action::kReplace:
            if (data_delete) break;
            ++(action == Action::kDelete ? counts.delete_ : counts.replace);
            // replace_paths can be moved out here because nothing reads it again before
            // _start_entry replaces entry_.
            set_.removals.push_back(Removal{entry_.address, action == Action::kReplace,
                                            entry_.action_reason, std::move(entry_.replace_paths),
                                            entry_.deposed});
            break;
        case Action::kUnknown: {
            // An entry a.b with the actions create and read is listed as "a.b: create,read"; an
            // action that was not a text shows as a question mark.
            ++counts.unknown;
            std::string text = entry_.address + ": ";
            for (std::size_t i = 0; i < entry_.actions.size(); ++i)
                text += (i > 0 ? "," : "") + entry_.actions[i];
            set_.unknown_actions.push_back(std::move(text));
            break;
        }
    }
}

// Drift never reaches the HMACs, so two plans that differ only in resource_drift have the same
// fingerprint and shape.
void PlanReader::_finish_drift() {
    if (action_of(entry_.actions) != Action::kNoOp) drifted_.push_back(entry_.address);
}

void PlanReader::_finish_output() {
    in_entry_ = false;
    const auto digest = entry_hash_.finish();
    if (action_of(entry_.actions) == Action::kNoOp) return;
    fingerprint_.update("O");
    fingerprint_.update(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    _feed_shape('O');
    ++set_.counts.outputs;
    set_.changed_outputs.push_back(entry_.address);
}

// The order of the checks decides what is reported. A handler's refusal comes first, since it also
// makes the parse fail; then truncated or invalid JSON; and only a document that parsed whole is
// faulted for lacking format_version.
tl::expected<ChangeSet, ReadError> PlanReader::result(bool parsed, bool ran_out,
                                                      std::size_t total) {
    if (error_) return tl::unexpected(*error_);
    if (!parsed) {
        if (ran_out)
            return tl::unexpected(
                ReadError{ReadErrorKind::kCutShort,
                          "the JSON is cut short after " + std::to_string(total) + " bytes"});
        return tl::unexpected(
            ReadError{ReadErrorKind::kNotJson, "not valid JSON: " + parse_message_});
    }
    if (!format_seen_)
        return tl::unexpected(
            ReadError{ReadErrorKind::kNotAPlan, "it has no format_version: not a plan's JSON"});

    ChangeCounts& counts = set_.counts;
    // Terraform shows drift only where a relevant attribute names the resource, and only in
    // a plan that changes something.
    if (counts.resources() > 0 || counts.outputs > 0) {
        for (const auto& address : drifted_) {
            if (relevant_to_all_ || relevant_.count(address) != 0) ++counts.drift;
        }
    }
    // A plan that does not say whether it is applyable is taken to be so when it changes at least
    // one resource or output.
    set_.applyable = applyable_.value_or(counts.resources() > 0 || counts.outputs > 0);
    // What is kept stays in the memory it needs (a plan of many deletes grew these lists).
    set_.removals.shrink_to_fit();
    set_.changed_outputs.shrink_to_fit();
    set_.fingerprint = fingerprint_.finish();
    set_.shape = shape_.finish();
    return std::move(set_);
}

// The bytes of a descriptor or of a text as a RapidJSON input stream: one buffer, refilled as
// the parser reaches its end ('\0' past the last byte). It notes whether the parser looked
// past the end, which tells a document cut short from one with a fault inside.
class Source {
  public:
    using Ch = char;
    explicit Source(int fd) : fd_(fd), buffer_(kBufferBytes) {}
    // The whole text serves as the buffer, and done_ is set from the start so that its end never
    // leads to a read. Only pointers are kept, so the text must outlive the Source.
    explicit Source(std::string_view text)
        : position_(text.data()),
          limit_(text.data() + text.size()),
          total_(text.size()),
          done_(true) {}

    // Refills only when the buffer is used up. The end of the input and a failed read both look
    // like '\0' to the parser, which is why errno_ and exhausted_ are kept beside it.
    Ch Peek() const {
        if (position_ == limit_ && !_refill()) {
            exhausted_ = true;
            return '\0';
        }
        return *position_;
    }
    Ch Take() {
        const Ch c = Peek();
        if (position_ != limit_) ++position_;
        return c;
    }
    // Bytes read so far less those still unread in the buffer: after reads of 262144 and 100 bytes
    // with 60 left, 262244 - 60 = 262184. Error offsets and the test for a cut-short document rest
    // on this.
    std::size_t Tell() const { return total_ - static_cast<std::size_t>(limit_ - position_); }
    // Only for parsing in place, which is never asked for.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    std::size_t bytes_read() const { return total_; }
    int read_errno() const { return errno_; }
    bool exhausted() const { return exhausted_; }

  private:
    bool _refill() const {
        if (done_) return false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            // A signal that interrupts the read before data arrives is no failure, so the read is
            // tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (got < 0) errno_ = errno;
                done_ = true;
                return false;
            }
            total_ += static_cast<std::size_t>(got);
            position_ = buffer_.data();
            limit_ = buffer_.data() + got;
            return true;
        }
    }

    static constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;
    int fd_ = -1;
    // The stream's state changes as Peek refills it: RapidJSON peeks through const.
    mutable std::vector<char> buffer_;
    mutable const char* position_ = nullptr;
    mutable const char* limit_ = nullptr;
    mutable std::size_t total_ = 0;
    mutable bool done_ = false;
    mutable int errno_ = 0;
    mutable bool exhausted_ = false;
};

tl::expected<ChangeSet, ReadError> read_from(Source& source, const DigestKey& key) {
    PlanReader reader(key);
    rapidjson::Reader parser;
    // Iterative: no nesting, however deep, can exhaust the stack. Numbers as their text, so
    // that the fingerprint hashes what Terraform wrote. Values are never shown, and names are
    // escaped wherever they are, so their encoding is not checked here.
    const rapidjson::ParseResult parsed =
        parser.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(
            source, reader);
    // Checked before the parser's verdict: the parser sees a failed read as the end of the input,
    // and the document would otherwise be reported as cut short.
    if (source.read_errno() != 0)
        return tl::unexpected(
            ReadError{ReadErrorKind::kIo,
                      std::string("cannot read it: ") + std::strerror(source.read_errno())});
    if (parsed.IsError() && parsed.Code() != rapidjson::kParseErrorTermination)
        reader.parse_failed(std::string(rapidjson::GetParseError_En(parsed.Code())) + " (at byte " +
                            std::to_string(parsed.Offset()) + ")");
    // The parser must have looked past the end, and the fault must lie there. The 5 bytes {"a":
    // fail at offset 5 and count as cut short, while {"a":} fails at its closing brace, before the
    // end, and is invalid JSON. Empty input, offset 0 of 0 bytes, is cut short as well.
    const bool cut_short =
        parsed.IsError() && source.exhausted() && parsed.Offset() >= source.bytes_read();
    return reader.result(!parsed.IsError(), cut_short, source.bytes_read());
}

}  // namespace

tl::expected<ChangeSet, ReadError> read_change_set(std::string_view json, const DigestKey& key) {
    Source source(json);
    return read_from(source, key);
}

tl::expected<ChangeSet, ReadError> read_change_set_from_fd(int fd, const DigestKey& key) {
    Source source(fd);
    return read_from(source, key);
}

}  // namespace changes
