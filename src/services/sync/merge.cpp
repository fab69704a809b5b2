#include "services/sync/merge.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "core/ids.h"
#include "core/json/json.h"
#include "core/text/utf8.h"
#include "core/time.h"

namespace zv::sync {

namespace {

using json::Value;

enum class Form { array, object };
enum class BothChanged { by_time_with_copy, by_time_drop_loser, keep_local };

struct FileRule {
  std::string_view path;
  std::string_view member;
  Form form;
  BothChanged both;
};

constexpr FileRule kRules[] = {
    {"todos.json", "todos", Form::array, BothChanged::by_time_with_copy},
    {"metadata.json", "notes", Form::array, BothChanged::by_time_drop_loser},
    {"tile-layers.json", "layers", Form::object, BothChanged::keep_local},
    {"ui-prefs.json", "prefs", Form::object, BothChanged::keep_local},
};

constexpr std::string_view kConflictCopyMark = "（冲突副本）";

// Same type and contents; an integer never equals a floating-point number.
bool json_equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::null:
      return true;
    case json::Kind::boolean:
      return a.as_bool() == b.as_bool();
    case json::Kind::string:
      return a.as_string() == b.as_string();
    case json::Kind::number:
      if (a.is_u64() && b.is_u64()) return a.as_u64() == b.as_u64();
      if (a.is_i64() && b.is_i64()) return a.as_i64() == b.as_i64();
      if (a.is_double() && b.is_double()) return a.as_double() == b.as_double();
      return false;
    case json::Kind::array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case json::Kind::object: {
      // Both are documents: members sorted by name, one per name.
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key != y[i].key || !json_equal(x[i].value, y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

struct Entries {
  std::vector<std::string> order;
  std::map<std::string, Value> by_key;
};

std::expected<Entries, std::string> index_member_entries(const Value& doc, const FileRule& rule) {
  const Value* member = doc.is_object() ? doc.find(rule.member) : nullptr;
  if (member == nullptr) return std::unexpected(fmt::format("缺少字段 {}", rule.member));
  Entries out;
  if (rule.form == Form::object) {
    if (!member->is_object()) return std::unexpected(fmt::format("字段 {} 的形态与预期不符", rule.member));
    for (const json::Member& m : member->as_object()) {
      out.order.push_back(m.key);
      out.by_key.emplace(m.key, m.value);
    }
    return out;
  }
  if (!member->is_array()) return std::unexpected(fmt::format("字段 {} 的形态与预期不符", rule.member));
  for (const Value& element : member->as_array()) {
    const Value* id = element.is_object() ? element.find("id") : nullptr;
    if (id == nullptr || !id->is_string()) return std::unexpected(std::string("数组元素缺少 id 字段"));
    auto [it, inserted] = out.by_key.insert_or_assign(id->as_string(), element);
    if (inserted) out.order.push_back(id->as_string());
  }
  return out;
}

std::optional<core::Timestamp> entry_timestamp(const Value& entry) {
  for (std::string_view key : {"updatedAt", "completedAt", "createdAt"}) {
    const Value* v = entry.is_object() ? entry.find(key) : nullptr;
    if (v == nullptr || !v->is_string()) continue;
    if (auto t = core::parse_rfc3339(v->as_string())) return t;
  }
  return std::nullopt;
}

// "2024-05-01T03:00:00.000Z".
std::string format_millis_z(core::Timestamp t) {
  const auto day = std::chrono::floor<std::chrono::days>(t.seconds());
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(t.seconds() - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), t.subseconds().count() / 1'000'000);
}

Value conflict_copy(const Value& loser, core::Timestamp winner_time) {
  Value copy = loser;
  copy.set("id", core::new_uuid_v4());
  for (std::string_view key : {"title", "text"}) {
    Value* v = copy.find(key);
    if (v != nullptr && v->is_string() && v->as_string().find(kConflictCopyMark) == std::string::npos) {
      v->as_string() += kConflictCopyMark;
    }
  }
  copy.set("updatedAt", format_millis_z(winner_time));
  return copy;
}

const Value* member_or_null(const Value& entry, std::string_view key) {
  const Value* v = entry.find(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

bool same_member(const Value& a, const Value& b, std::string_view key) {
  const Value* x = member_or_null(a, key);
  const Value* y = member_or_null(b, key);
  return x == nullptr ? y == nullptr : y != nullptr && json_equal(*x, *y);
}

std::optional<core::Timestamp> time_member(const Value& entry, std::string_view key) {
  const Value* v = member_or_null(entry, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return core::parse_rfc3339(v->as_string());
}

// "every:N" with N a positive whole number of seconds.
bool is_every_rule(const Value* rule) {
  if (rule == nullptr || !rule->is_string()) return false;
  const std::string_view r = rule->as_string();
  constexpr std::string_view prefix = "every:";
  if (!r.starts_with(prefix) || r.size() == prefix.size()) return false;
  const std::string_view digits = r.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         digits.find_first_not_of('0') != std::string_view::npos;
}

// Whether two versions of a todo, both changed since the base, differ only in
// what recording reminder firings writes: the time stamp, a one-off marked
// fired (`remindFiredAt`), and a repeating reminder re-armed (`remindAt`
// moved on past the agreed time, `remindFiredAt` cleared). Then the losing
// version holds nothing the winner lacks, and a copy of it would only fire
// again and be copied again at the next firing on both devices.
bool differ_only_by_firings(const Value& a, const Value& b, const Value* base) {
  if (!a.is_object() || !b.is_object()) return false;
  constexpr std::string_view kFiringKeys[] = {"remindAt", "remindFiredAt", "updatedAt"};
  auto is_firing_key = [&](std::string_view k) {
    return std::find(std::begin(kFiringKeys), std::end(kFiringKeys), k) != std::end(kFiringKeys);
  };
  for (const Value* side : {&a, &b}) {
    for (const json::Member& m : side->as_object()) {
      if (is_firing_key(m.key)) continue;
      const Value* x = a.find(m.key);
      const Value* y = b.find(m.key);
      if (x == nullptr || y == nullptr || !json_equal(*x, *y)) return false;
    }
  }
  if (same_member(a, b, "remindAt")) return true;
  // Only re-arming a repeating reminder moves its time, always forward from the one that fired.
  if (base == nullptr || !base->is_object() || !is_every_rule(a.find("remindRepeat")) ||
      !same_member(a, *base, "remindRepeat")) {
    return false;
  }
  if (member_or_null(a, "remindFiredAt") != nullptr || member_or_null(b, "remindFiredAt") != nullptr) return false;
  const auto agreed = time_member(*base, "remindAt");
  const auto at_a = time_member(a, "remindAt");
  const auto at_b = time_member(b, "remindAt");
  return agreed && at_a && at_b && *at_a > *agreed && *at_b > *agreed;
}

bool is_true(const Value* v) { return v != nullptr && v->is_bool() && v->as_bool(); }

// Whether two versions of a todo differ only in when it was ticked done: both
// done, alike but for `completedAt` and the time stamp. The loser then holds
// nothing the winner lacks (a todo and its subtasks ticked on two devices).
bool differ_only_by_completion(const Value& a, const Value& b) {
  if (!a.is_object() || !b.is_object() || !is_true(a.find("done")) || !is_true(b.find("done"))) return false;
  for (const Value* side : {&a, &b}) {
    for (const json::Member& m : side->as_object()) {
      if (m.key != "completedAt" && m.key != "updatedAt" && !same_member(a, b, m.key)) return false;
    }
  }
  return true;
}

// The date after `key` ("YYYY-MM-DD") by a day-based repeat rule, as the
// interface dates the next instance of a repeating todo it completes; none for
// another rule or a date that does not read.
std::optional<std::string> next_repeat_date(std::string_view key, std::string_view rule) {
  using namespace std::chrono;
  auto number = [](std::string_view digits) -> std::optional<unsigned> {
    unsigned n = 0;
    if (digits.empty() || digits.size() > 7) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
  };
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  const auto y = number(key.substr(0, 4)), m = number(key.substr(5, 2)), d = number(key.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{static_cast<int>(*y)}, month{*m}, day{*d}};
  if (!date.ok()) return std::nullopt;
  auto clamped = [](year_month ym, day dd) {
    return year_month_day{ym.year(), ym.month(),
                          std::min(dd, year_month_day_last{ym.year(), month_day_last{ym.month()}}.day())};
  };
  std::optional<year_month_day> next;
  if (rule == "daily") {
    next = sys_days{date} + days{1};
  } else if (rule == "weekdays") {
    sys_days t = sys_days{date} + days{1};
    while (weekday{t} == Saturday || weekday{t} == Sunday) t += days{1};
    next = t;
  } else if (rule == "weekly") {
    next = sys_days{date} + days{7};
  } else if (rule == "monthly") {
    next = clamped(year_month{date.year(), date.month()} + months{1}, date.day());
  } else if (rule == "yearly") {
    next = clamped(year_month{date.year(), date.month()} + years{1}, date.day());
  } else if (rule.starts_with("days:")) {
    const auto n = number(rule.substr(5));
    if (n && *n > 0) next = sys_days{date} + days{*n};
  }
  if (!next || next->year() > year{9999}) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(next->year()), static_cast<unsigned>(next->month()),
                     static_cast<unsigned>(next->day()));
}

// The date a repeating todo's next instance is dated after: its date, else the
// local day of its reminder.
std::optional<std::string> repeat_base_date(const Value& todo) {
  if (const Value* date = member_or_null(todo, "date"); date != nullptr && date->is_string()) {
    const std::string_view trimmed = core::trim_unicode_whitespace(date->as_string());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (const auto at = time_member(todo, "remindAt")) return core::local_date_text(*at);
  return std::nullopt;
}

// Whether two todos added on either side are one next instance made twice:
// open, alike in everything but their identity, creation, time stamp and
// place, dated and repeating by a day-based rule.
bool same_new_instance(const Value& a, const Value& b) {
  if (!a.is_object() || !b.is_object() || is_true(a.find("done")) || member_or_null(a, "deletedAt") != nullptr) {
    return false;
  }
  constexpr std::string_view kOwnKeys[] = {"id", "createdAt", "updatedAt", "manualOrder"};
  for (const Value* side : {&a, &b}) {
    for (const json::Member& m : side->as_object()) {
      if (std::find(std::begin(kOwnKeys), std::end(kOwnKeys), m.key) != std::end(kOwnKeys)) continue;
      if (!same_member(a, b, m.key)) return false;
    }
  }
  const Value* date = member_or_null(a, "date");
  const Value* rule = member_or_null(a, "remindRepeat");
  return date != nullptr && date->is_string() && rule != nullptr && rule->is_string() &&
         next_repeat_date(date->as_string(), rule->as_string()).has_value();
}

// Whether `todo` is, on one side, a version of `origin` ticked done there whose
// next instance it is: the same text, rule and parent, dated on the day after
// the origin's by the rule.
bool is_next_instance_of(const Value& todo, const Value& origin) {
  if (!origin.is_object() || !is_true(origin.find("done"))) return false;
  for (std::string_view key : {"text", "remindRepeat", "parentId"}) {
    if (!same_member(todo, origin, key)) return false;
  }
  const auto base = repeat_base_date(origin);
  return base && next_repeat_date(*base, todo.find("remindRepeat")->as_string()) == todo.find("date")->as_string();
}

enum class Added { no, locally, remotely };

struct Kept {
  std::string key;
  Value value;
  Added added = Added::no;
};

// Two devices that both complete a repeating todo before they sync each add
// its next instance under an id of their own. Of such a pair, one added here
// and one added there, the one already on the server is kept; the one added
// here goes, unless it has subtasks. The origin must be open in the base and
// done on both sides, so two todos a user added alike stay two.
void drop_next_instances_made_twice(std::vector<Kept>& kept, const Entries& L, const Entries& R, const Entries& B) {
  auto open_in_base_done_on_both = [&](const std::string& key) {
    auto b = B.by_key.find(key);
    return b != B.by_key.end() && b->second.is_object() && !is_true(b->second.find("done")) && L.by_key.contains(key) &&
           R.by_key.contains(key);
  };
  auto has_subtasks = [&](const std::string& key) {
    return std::any_of(kept.begin(), kept.end(), [&](const Kept& k) {
      const Value* parent = k.value.is_object() ? member_or_null(k.value, "parentId") : nullptr;
      return parent != nullptr && parent->is_string() && parent->as_string() == key;
    });
  };
  std::vector<bool> drop(kept.size(), false), paired(kept.size(), false);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].added != Added::locally || has_subtasks(kept[i].key)) continue;
    for (std::size_t j = 0; j < kept.size() && !drop[i]; ++j) {
      if (kept[j].added != Added::remotely || paired[j] || !same_new_instance(kept[i].value, kept[j].value)) continue;
      const Value& instance = kept[j].value;
      const bool has_origin = std::any_of(B.order.begin(), B.order.end(), [&](const std::string& key) {
        return open_in_base_done_on_both(key) && is_next_instance_of(instance, L.by_key.at(key)) &&
               is_next_instance_of(instance, R.by_key.at(key));
      });
      if (has_origin) drop[i] = paired[j] = true;
    }
  }
  std::size_t i = 0;
  std::erase_if(kept, [&](const Kept&) { return drop[i++]; });
}

std::expected<Value, std::string> parse_side(std::string_view text, std::string_view side, std::string_view path) {
  auto v = json::parse_document(text);
  if (!v) return std::unexpected(fmt::format("{} {} 不是合法 JSON：{}", side, path, v.error().to_string()));
  return std::move(*v);
}

const FileRule* rule_of(std::string_view path) {
  for (const FileRule& r : kRules) {
    if (r.path == path) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> record_file_problem(std::string_view path, std::string_view text, std::string_view side) {
  const FileRule* rule = rule_of(path);
  if (rule == nullptr) return fmt::format("{} 不是可条目级合并的文件", path);
  auto doc = parse_side(text, side, path);
  if (!doc) return doc.error();
  if (auto entries = index_member_entries(*doc, *rule); !entries) return entries.error();
  return std::nullopt;
}

std::expected<MergeResult, std::string> merge_structured_file(std::string_view path,
                                                              const std::optional<std::string>& base,
                                                              std::string_view local, std::string_view remote) {
  const FileRule* rule = rule_of(path);
  if (rule == nullptr) return std::unexpected(fmt::format("{} 不是可条目级合并的文件", path));

  auto local_doc = parse_side(local, "本地", path);
  if (!local_doc) return std::unexpected(local_doc.error());
  auto remote_doc = parse_side(remote, "云端", path);
  if (!remote_doc) return std::unexpected(remote_doc.error());
  std::optional<Value> base_doc;
  if (base && !core::trim_unicode_whitespace(*base).empty()) {
    auto parsed = parse_side(*base, "基准", path);
    if (!parsed) return std::unexpected(parsed.error());
    base_doc = std::move(*parsed);
  }

  auto L = index_member_entries(*local_doc, *rule);
  if (!L) return std::unexpected(L.error());
  auto R = index_member_entries(*remote_doc, *rule);
  if (!R) return std::unexpected(R.error());
  Entries B;
  if (base_doc) {
    auto b = index_member_entries(*base_doc, *rule);
    if (!b) return std::unexpected(b.error());
    B = std::move(*b);
  }

  std::vector<std::string> keys;
  std::map<std::string, bool> in_union;
  for (const Entries* side : {&B, &*L, &*R}) {
    for (const std::string& k : side->order) {
      if (in_union.emplace(k, true).second) keys.push_back(k);
    }
  }

  MergeResult result;
  std::vector<Kept> kept;
  auto find = [](const Entries& e, const std::string& k) -> const Value* {
    auto it = e.by_key.find(k);
    return it == e.by_key.end() ? nullptr : &it->second;
  };
  for (const std::string& k : keys) {
    const Value* l = find(*L, k);
    const Value* r = find(*R, k);
    const Value* b = find(B, k);
    if (!l && !r) continue;
    if (l && !r) {
      if (b && json_equal(*b, *l)) continue;
      kept.push_back({k, *l, b ? Added::no : Added::locally});
      continue;
    }
    if (!l) {
      if (b && json_equal(*b, *r)) continue;
      kept.push_back({k, *r, b ? Added::no : Added::remotely});
      continue;
    }
    if (json_equal(*l, *r)) {
      kept.push_back({k, *l});
      continue;
    }
    if (b && json_equal(*b, *l)) {
      kept.push_back({k, *r});
      continue;
    }
    if (b && json_equal(*b, *r)) {
      kept.push_back({k, *l});
      continue;
    }
    // Changed on both sides.
    if (rule->both == BothChanged::keep_local) {
      kept.push_back({k, *l});
      result.undecided.push_back(k);
      continue;
    }
    auto lt = entry_timestamp(*l);
    auto rt = entry_timestamp(*r);
    if (!lt || !rt) {
      kept.push_back({k, *l});
      result.undecided.push_back(k);
      continue;
    }
    const bool local_wins = *lt >= *rt;
    const Value& winner = local_wins ? *l : *r;
    const Value& loser = local_wins ? *r : *l;
    kept.push_back({k, winner});
    if (rule->both == BothChanged::by_time_with_copy && loser.is_object() &&
        !differ_only_by_firings(winner, loser, b) && !differ_only_by_completion(winner, loser)) {
      Value copy = conflict_copy(loser, local_wins ? *lt : *rt);
      std::string copy_key = copy.find("id")->as_string();
      kept.push_back({std::move(copy_key), std::move(copy)});
    }
  }
  if (rule->both == BothChanged::by_time_with_copy) drop_next_instances_made_twice(kept, *L, *R, B);

  Value member = rule->form == Form::array ? Value::array() : Value::object();
  for (Kept& k : kept) {
    if (rule->form == Form::array) {
      member.push_back(std::move(k.value));
    } else {
      member.set(k.key, std::move(k.value));
    }
  }
  Value out = std::move(*local_doc);
  out.set(rule->member, std::move(member));
  for (const json::Member& m : remote_doc->as_object()) {
    if (m.key != rule->member && out.find(m.key) == nullptr) out.set(m.key, m.value);
  }
  result.text = json::to_string(json::to_document(std::move(out)), json::Style::pretty) + "\n";
  return result;
}

}  // namespace zv::sync
