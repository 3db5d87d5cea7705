// Moves the keyboard focus in the page as Tab and Shift+Tab do in a browser. move is
// 'first' or 'last' (the focus comes into the page), 'next' or 'previous' (Tab or Shift+Tab
// in it). Elements are taken in the order Tab reaches them: positive tab indexes first, in
// their order, then the rest in the document's order; never one that is disabled, inert,
// not laid out or not drawn. Answers false when the focus is to leave the page (no element
// further on); 'first' and 'last' on a page with none leave the focus on the document.
// Run in an isolated script world of the pane's own, so that the page's scripts cannot
// change what it reads.
(function (move) {
  'use strict';
  var kinds = 'a[href],area[href],button,input,select,textarea,iframe,summary,' +
      '[tabindex],[contenteditable]';
  function reachable(element) {
    if (element.tabIndex < 0 || element.disabled || element.closest('[inert]') !== null) {
      return false;
    }
    if (element instanceof HTMLInputElement && element.type === 'hidden') return false;
    return element.getClientRects().length > 0 &&
        getComputedStyle(element).visibility === 'visible';
  }
  var all = Array.prototype.filter.call(document.querySelectorAll(kinds), reachable);
  var ordered = all.filter(function (e) { return e.tabIndex > 0; })
      .sort(function (a, b) { return a.tabIndex - b.tabIndex; })
      .concat(all.filter(function (e) { return e.tabIndex === 0; }));
  var active = document.activeElement;
  var hasActive = active !== null && active !== document.body &&
      active !== document.documentElement;
  var target = null;
  if (move === 'first' || (move === 'next' && !hasActive)) {
    target = ordered.length > 0 ? ordered[0] : null;
  } else if (move === 'last' || (move === 'previous' && !hasActive)) {
    target = ordered.length > 0 ? ordered[ordered.length - 1] : null;
  } else {
    var at = ordered.indexOf(active);
    if (at >= 0) {
      target = ordered[at + (move === 'next' ? 1 : -1)] || null;
    } else {
      // An element Tab does not reach has the focus (one clicked, say): on from its place.
      var side = move === 'next' ? Node.DOCUMENT_POSITION_FOLLOWING
        : Node.DOCUMENT_POSITION_PRECEDING;
      var after = ordered.filter(function (e) {
        return e.tabIndex === 0 && (active.compareDocumentPosition(e) & side) !== 0;
      });
      target = after.length > 0 ? after[move === 'next' ? 0 : after.length - 1] : null;
    }
  }
  if (target !== null) {
    target.focus();
    return true;
  }
  if (move === 'next' || move === 'previous') return false;
  if (hasActive && active.blur) active.blur();
  return true;
})
