#pragma once

// Which of the framework's own page-callable operations a page may call. The framework's plugins
// describe their operations in manifests; an application grants some of them to windows through
// capabilities; the two resolve into one fixed table that every call is checked against.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace webview {

// One plugin's permissions: for each operation an "allow-<op>" and a "deny-<op>" permission
// (underscores as dashes), and a "default" set of permission references.
struct PluginManifest {
  std::string key;         // "core:window", "shell"; "core" holds only a default set
  std::string short_name;  // "window": the operation keys' plugin name
  std::vector<std::string> operations;
  std::vector<std::string> default_set;  // "allow-inner-size", or "core:window:default" in "core"
};

// A grant to windows: which windows (label patterns, '*' as wildcard), for which content, of
// which permissions ("core:default", "shell:allow-open", "core:window:allow-title").
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  bool local = true;  // only the application's own pages; remote content gets nothing
  std::vector<std::string> permissions;
};

struct Grant {
  bool local = true;
  std::vector<std::string> windows;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// Who is calling: the window's label and whether the calling document is the application's own.
struct Caller {
  std::string window;
  bool local = false;
  std::string origin;  // for refusal texts
};

class PermissionTable {
 public:
  // Resolves `capabilities` against `manifests`; fails on a reference that names no permission.
  [[nodiscard]] static std::expected<PermissionTable, std::string> resolve(
      const std::vector<PluginManifest>& manifests, const std::vector<Capability>& capabilities);

  // Succeeds when `operation` ("plugin:window|inner_size") is granted to `caller` and not denied;
  // otherwise the refusal text, naming the operation.
  [[nodiscard]] std::expected<void, std::string> check(std::string_view operation,
                                                       const Caller& caller) const;

  // Operation key -> grant, sorted by key.
  [[nodiscard]] const std::map<std::string, Grant>& allowed() const { return allowed_; }
  [[nodiscard]] const std::map<std::string, Grant>& denied() const { return denied_; }

 private:
  std::map<std::string, Grant> allowed_;
  std::map<std::string, Grant> denied_;
  std::map<std::string, std::string> allow_permission_;  // operation key -> "core:window:allow-x"
};

// The framework's manifests: "core" and the core plugins, then the shell plugin.
[[nodiscard]] const std::vector<PluginManifest>& framework_manifests();

// The permission id of an operation: "allow-" or "deny-" and the name with dashes.
[[nodiscard]] std::string permission_id(std::string_view prefix, std::string_view operation);

}  // namespace webview
