/*
 * Builds a table of which plugin operations each window may call, then checks calls against it.
 * resolve first maps every operation of every manifest to its allow permission name, which is used
 * only in error text. It then expands each capability's permission references, recursing through
 * "default" sets, and records allow or deny grants keyed by plugin short name and operation. check
 * looks up that key, refuses when a matching deny applies, and then requires a matching allow
 * grant plus, for local-only grants, a local caller. Grants are map assignments, so a later
 * capability overwrites an earlier grant for the same key.
 */
#include "webview/permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <functional>

namespace webview {

// Underscores in the operation become dashes after the prefix, e.g. ("allow-", "set_title") gives
// "allow-set-title".
std::string permission_id(std::string_view prefix, std::string_view operation) {
  std::string id(prefix);
  for (char c : operation) id.push_back(c == '_' ? '-' : c);
  return id;
}

namespace {

// Linear search where the first manifest with an equal key wins; nullptr when none matches.
const PluginManifest* manifest_named(const std::vector<PluginManifest>& manifests,
                                     std::string_view key) {
  for (const auto& m : manifests) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// Keys use short_name, not the manifest key, e.g. short_name "window" and "set_title" give
// "plugin:window|set_title"; check must receive operations in this form.
std::string operation_key(const PluginManifest& m, std::string_view operation) {
  return "plugin:" + m.short_name + "|" + std::string(operation);
}

// fnmatch runs without flags, so "*" also spans "/" in labels; an empty pattern list matches no
// window.
bool window_matches(const std::vector<std::string>& patterns, const std::string& label) {
  return std::ranges::any_of(patterns, [&](const std::string& pattern) {
    return fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
  });
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTable::resolve(
    const std::vector<PluginManifest>& manifests, const std::vector<Capability>& capabilities) {
  PermissionTable table;
  for (const auto& m : manifests) {
    for (const auto& op : m.operations) {
      table.allow_permission_[operation_key(m, op)] = m.key + ":" + permission_id("allow-", op);
    }
  }

  for (const Capability& capability : capabilities) {
    // Every key this capability resolves receives the same local flag and window patterns.
    Grant grant{capability.local, capability.windows};
    // A reference is "<manifest>:<permission>", the permission being "default", "allow-x" or
    // "deny-x"; the manifest key itself may hold a colon ("core:window:allow-title").
    std::function<std::expected<void, std::string>(const std::string&, int)> apply =
        [&](const std::string& reference, int depth) -> std::expected<void, std::string> {
      // Top-level references start at depth 0, so default sets may nest four levels before this
      // fails.
      if (depth > 4) return std::unexpected("permission set " + reference + " nests too deeply");
      // rfind splits at the last colon, so "core:window:allow-title" gives manifest "core:window"
      // and id "allow-title".
      std::size_t colon = reference.rfind(':');
      if (colon == std::string::npos) {
        return std::unexpected("permission " + reference + " names no plugin");
      }
      const PluginManifest* m = manifest_named(manifests, reference.substr(0, colon));
      std::string id = reference.substr(colon + 1);
      if (m == nullptr) return std::unexpected("permission " + reference + " not found");
      if (id == "default") {
        for (const auto& member : m->default_set) {
          // A member without a colon is relative to this manifest; one with a colon is taken as a
          // full reference, possibly into another manifest.
          std::string full = member.find(':') == std::string::npos ? m->key + ":" + member : member;
          auto ok = apply(full, depth + 1);
          if (!ok) return ok;
        }
        return {};
      }
      // The first operation whose allow or deny id equals the reference wins, and the grant
      // replaces any earlier one for that key.
      for (const auto& op : m->operations) {
        if (id == permission_id("allow-", op)) {
          table.allowed_[operation_key(*m, op)] = grant;
          return {};
        }
        if (id == permission_id("deny-", op)) {
          table.denied_[operation_key(*m, op)] = grant;
          return {};
        }
      }
      return std::unexpected("permission " + reference + " not found");
    };
    for (const auto& reference : capability.permissions) {
      auto ok = apply(reference, 0);
      // The first unresolvable reference in any capability fails the whole table.
      if (!ok) return std::unexpected(ok.error());
    }
  }
  return table;
}

std::expected<void, std::string> PermissionTable::check(std::string_view operation,
                                                        const Caller& caller) const {
  const std::string key(operation);
  // An operation no manifest declares fails here, before any grant is consulted.
  auto permission = allow_permission_.find(key);
  if (permission == allow_permission_.end()) {
    return std::unexpected(key + " not found");
  }
  // Deny is checked first, so a deny whose patterns match the window wins over any allow.
  if (auto denied = denied_.find(key);
      denied != denied_.end() && window_matches(denied->second.windows, caller.window)) {
    return std::unexpected(key + " not allowed on window \"" + caller.window + "\": denied by " +
                           permission->second);
  }
  auto granted = allowed_.find(key);
  if (granted == allowed_.end() || !window_matches(granted->second.windows, caller.window)) {
    return std::unexpected(key + " not allowed on window \"" + caller.window +
                           "\": the application does not grant " + permission->second);
  }
  // A local-only grant refuses non-local callers even when the window matches.
  if (granted->second.local && !caller.local) {
    return std::unexpected(key + " not allowed from origin \"" + caller.origin +
                           "\": only the application's own pages are granted it");
  }
  return {};
}

}  // namespace webview
