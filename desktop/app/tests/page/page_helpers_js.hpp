#pragma once

#include <string_view>

namespace lumenkiln::app::page_testing {

// Functions that every script run in the page has in scope. They act as a
// user does: only on the part of the page within reach (the topmost open
// modal dialog, or the whole page while none is open), finding controls by
// the names a screen reader reads, and changing them through the events the
// engine would send.
inline constexpr std::string_view page_helpers_js = R"js(
const squeeze = (text) => text.replace(/\s+/g, ' ').trim();
const reachable = () => {
  const open = [...document.querySelectorAll('dialog[open]')];
  return open.length > 0 ? open[open.length - 1] : document;
};
const nameOf = (el) => squeeze(el.getAttribute('aria-label') ?? el.textContent);
const buttonsNamed = (name, root = reachable()) =>
  [...root.querySelectorAll('button, [role=button]')].filter((b) => nameOf(b) === name);
const buttonNamed = (name, root = reachable()) => {
  const found = buttonsNamed(name, root);
  if (found.length !== 1) throw new Error(`${found.length} buttons named "${name}" are within reach`);
  return found[0];
};
const press = (name, root = reachable()) => {
  const button = buttonNamed(name, root);
  if (button.disabled) throw new Error(`the button "${name}" is disabled`);
  button.click();
};
const labelled = (text) => {
  const label = [...reachable().querySelectorAll('label')].find((l) => squeeze(l.textContent) === text);
  if (label === undefined) throw new Error(`no control labelled "${text}" is within reach`);
  const control = label.htmlFor !== '' ? document.getElementById(label.htmlFor) : label.querySelector('input, select');
  if (control === null) throw new Error(`the label "${text}" names no control`);
  if (control.disabled) throw new Error(`the control labelled "${text}" is disabled`);
  return control;
};
const typeInto = (text, value) => {
  const input = labelled(text);
  input.focus();
  // React keeps its own copy of the value; the native setter changes it
  // behind React's back, so that the input event reads as an edit.
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const choose = (text) => labelled(text).click();
const within = (selector) => {
  const el = reachable().querySelector(selector);
  if (el === null) throw new Error(`nothing matching ${selector} is within reach`);
  return el;
};
const textOf = (selector, root = reachable()) => {
  const el = root.querySelector(selector);
  return el === null ? null : squeeze(el.textContent);
};
const rows = () => [...document.querySelectorAll('.preview-list tbody tr')].map((tr) => ({
  name: textOf('.folder-name', tr),
  path: textOf('.folder-path', tr),
  scope: textOf('.scope-value', tr),
  url: textOf('.address-link', tr),
}));
const openDialogTitle = () => {
  const open = [...document.querySelectorAll('dialog[open]')];
  return open.length > 0 ? textOf('h2', open[open.length - 1]) : null;
};
// Resolves once the engine has painted what the page shows now.
const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const until = async (what, probe, limit = 10000) => {
  const end = Date.now() + limit;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
};
)js";

}  // namespace lumenkiln::app::page_testing
