/*
 * Checks the rules that decide what a page may do: which URLs count as the page origin, which
 * commands a caller may run, how label patterns match, and how calls and answers are written as
 * JSON. The access tests share main_only_table and manifest_of, which build small inputs that a
 * test can extend. Most rules are tables of cases, where the text streamed after the expectation
 * names the failing row.
 */
#include <gtest/gtest.h>

#include "shell/command_access.hpp"
#include <boost/json/parse.hpp>
#include "shell/page_call.hpp"
#include "shell/page_origin.hpp"

namespace lumenkiln::shell {
namespace {

TEST(PageOriginTest, AcceptsOnlyThePageOriginThisShellServes) {
  struct Case {
    const char* url;
    bool page_origin;
  } cases[] = {
      {"lumenkiln://localhost/", true},
      {"lumenkiln://localhost/index.html?x=1#top", true},  // path, query and fragment are not looked at
      {"lumenkiln://localhost/?a=|", true},                 // ... even where a strict parser refuses them
      {"lumenkiln://localhost/#a#b", true},
      {"lumenkiln://localhost/?q=[1]", true},
      {"lumenkiln://localhost", true},
      {"LUMENKILN://localhost/", true},  // schemes compare without case
      {"lumenkiln://localhost:1/", false},
      {"lumenkiln://LOCALHOST/", false},  // the page scheme's host is opaque
      {"lumenkiln://lumenkiln.localhost/", false},
      {"https://lumenkiln.localhost/", false},  // another engine's spelling, not served here
      {"http://lumenkiln.localhost/", false},
      {"https://localhost/", false},
      {"lumenkiln://user@localhost/", false},
      {"lumenkiln://:pw@localhost/", false},
      {"http://127.0.0.1:4792/", false},
      {"lumenkiln:/index.html", false},  // no host
      {"about:blank", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_origin_url(c.url), c.page_origin) << c.url;
}

TEST(PageOriginTest, PageUrlIsOnThePageOrigin) {
  EXPECT_EQ(page_url("index.html"), "lumenkiln://localhost/index.html");
  // Leading slashes are stripped before the page is appended, so both spellings give one URL
  // without a double slash.
  EXPECT_EQ(page_url("/index.html"), "lumenkiln://localhost/index.html");
  EXPECT_TRUE(is_page_origin_url(page_url("index.html")));
}

// Grants two commands to the window label "main" and leaves the webview patterns empty, so that a
// test can add a webview grant and see its effect alone.
PermissionTable main_only_table() {
  PermissionTable table;
  CommandGrant grant;
  grant.windows = {"main"};
  table.allowed_commands["preview_state"] = {grant};
  table.allowed_commands["preview_stop"] = {grant};
  table.has_app_manifest = true;
  return table;
}

// Makes one permission per command, such as "allow-preview_state" with that single command in its
// allow list. A name may be passed in both lists.
PermissionManifest manifest_of(std::vector<std::string> allowed, std::vector<std::string> denied) {
  PermissionManifest manifest;
  for (auto& c : allowed) manifest.permissions.push_back(Permission{"allow-" + c, {c}, {}});
  for (auto& c : denied) manifest.permissions.push_back(Permission{"deny-" + c, {}, {c}});
  return manifest;
}

// The manifest separates Refused from NotCovered: "update_check" is listed there but has no grant,
// while "preview_start" appears in neither. "preview_state" is also in a deny entry of the
// manifest and is still expected to be allowed, so the grants in the table decide.
TEST(CommandAccessTest, GrantsNeedTheLabelAndThePageOrigin) {
  const auto table = main_only_table();
  const auto manifest = manifest_of({"preview_state", "preview_stop", "update_check"}, {"preview_state"});
  struct Case {
    const char* command;
    const char* label;
    bool local;
    CommandAccess access;
  } cases[] = {
      {"preview_state", "main", true, CommandAccess::Allowed},
      {"preview_state", "other", true, CommandAccess::Refused},
      {"preview_state", "main", false, CommandAccess::Refused},
      {"preview_state", "Main", true, CommandAccess::Refused},
      {"update_check", "main", true, CommandAccess::Refused},  // in the manifest, but granted to no one
      {"preview_start", "main", true, CommandAccess::NotCovered},  // not a command of the application
      {"Preview_state", "main", true, CommandAccess::NotCovered},
      {"plugin:dialog|open", "main", true, CommandAccess::NotCovered},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_command_access(table, manifest, c.command, Caller{c.label, c.local}), c.access)
        << c.command << " from " << c.label << (c.local ? " (page origin)" : " (other origin)");
  }
}

// "preview_stop" keeps its allow grant for "main" and gains a deny grant for the same label, and
// the deny has to win. The manifest is empty, so these results rest on the table.
TEST(CommandAccessTest, DeniedGrantWinsAndWebviewPatternsCount) {
  auto table = main_only_table();
  CommandGrant deny;
  deny.windows = {"main"};
  table.denied_commands["preview_stop"] = {deny};
  CommandGrant by_webview;
  // The label "panel-2" misses the window pattern "main" of the first grant and matches this one,
  // so a second grant for a command widens access. The origin still counts: the same label from
  // another origin is refused.
  by_webview.webviews = {"panel-*"};
  table.allowed_commands["preview_state"].push_back(by_webview);
  const PermissionManifest manifest;
  EXPECT_EQ(check_command_access(table, manifest, "preview_stop", Caller{"main", true}), CommandAccess::Refused);
  EXPECT_EQ(check_command_access(table, manifest, "preview_state", Caller{"panel-2", true}), CommandAccess::Allowed);
  EXPECT_EQ(check_command_access(table, manifest, "preview_state", Caller{"panel-2", false}), CommandAccess::Refused);
}

// Pins the whole sentence, which the envelope test below also uses with another command name.
TEST(CommandAccessTest, RefusalText) {
  EXPECT_EQ(command_not_allowed_text("preview_start"), "Command preview_start not allowed by ACL");
}

// A pattern has to cover the whole label. "?" takes exactly one character, so "m?in" fails on
// "min": after "m" and "i" only "n" is left for "in". "a*b*c" fails on "acb" because no "c"
// follows the "b".
TEST(LabelPatternTest, Globs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},    {"main", "main2", false}, {"main", "mai", false},  {"*", "", true},
      {"*", "anything", true},   {"m*n", "main", true},    {"m*n", "mainx", false}, {"m?in", "main", true},
      {"m?in", "min", false},    {"*-*", "a-b-c", true},   {"a*b*c", "abbbc", true}, {"a*b*c", "acb", false},
      {"", "", true},            {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
}

TEST(PageCallTest, ReadsCommandAndArguments) {
  auto call = read_page_call(R"({"cmd":"preview_start","args":{"path":"/x","scope":"lan"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->cmd, "preview_start");
  EXPECT_EQ(call->args.at("path").as_string(), "/x");

  // Absent and null arguments both read as an empty object, so a handler need not tell them apart.
  for (const char* no_args : {R"({"cmd":"preview_state"})", R"({"cmd":"preview_state","args":null})"}) {
    auto c = read_page_call(no_args);
    ASSERT_TRUE(c) << no_args;
    EXPECT_TRUE(c->args.empty());
  }
  // The rows cover empty text, a call that is no object, a missing command, a command that is no
  // string, arguments that are no object, and JSON that breaks off.
  for (const char* bad : {"", "[]", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x","args":[1]})", "{"}) {
    EXPECT_FALSE(read_page_call(bad)) << bad;
  }
}

TEST(PageCallTest, EnvelopesCarryTheValueUnchanged) {
  // The value has an "ok" key of its own and must be nested under the outer one, not merged with
  // it.
  EXPECT_EQ(ok_envelope(boost::json::parse(R"({"ok":true})")), R"({"ok":{"ok":true}})");
  EXPECT_EQ(err_envelope(boost::json::parse(R"({"code":"FORBIDDEN","message":"m"})")),
            R"({"err":{"code":"FORBIDDEN","message":"m"}})");
  // An error may also be a bare string, which stays a JSON string inside the envelope.
  EXPECT_EQ(err_envelope(boost::json::string("Command x not allowed by ACL")), R"({"err":"Command x not allowed by ACL"})");
}

}  // namespace
}  // namespace lumenkiln::shell
