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
  std::vector<std::pair<std::string, Value>> kept;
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
      kept.emplace_back(k, *l);
      continue;
    }
    if (!l) {
      if (b && json_equal(*b, *r)) continue;
      kept.emplace_back(k, *r);
      continue;
    }
    if (json_equal(*l, *r)) {
      kept.emplace_back(k, *l);
      continue;
    }
    if (b && json_equal(*b, *l)) {
      kept.emplace_back(k, *r);
      continue;
    }
    if (b && json_equal(*b, *r)) {
      kept.emplace_back(k, *l);
      continue;
    }
    // Changed on both sides.
    if (rule->both == BothChanged::keep_local) {
      kept.emplace_back(k, *l);
      result.undecided.push_back(k);
      continue;
    }
    auto lt = entry_timestamp(*l);
    auto rt = entry_timestamp(*r);
    if (!lt || !rt) {
      kept.emplace_back(k, *l);
      result.undecided.push_back(k);
      continue;
    }
    const bool local_wins = *lt >= *rt;
    const Value& winner = local_wins ? *l : *r;
    const Value& loser = local_wins ? *r : *l;
    kept.emplace_back(k, winner);
    if (rule->both == BothChanged::by_time_with_copy && loser.is_object() &&
        !differ_only_by_firings(winner, loser, b)) {
      Value copy = conflict_copy(loser, local_wins ? *lt : *rt);
      std::string copy_key = copy.find("id")->as_string();
      kept.emplace_back(std::move(copy_key), std::move(copy));
    }
  }

  Value member = rule->form == Form::array ? Value::array() : Value::object();
  for (auto& [k, v] : kept) {
    if (rule->form == Form::array) {
      member.push_back(std::move(v));
    } else {
      member.set(k, std::move(v));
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
