// The panel page: sheets as tabs, the character grid, search as you type, picking, pin mode
// and the settings view. Everything it shows comes from the backend's commands; the shell's
// bridge (window.charvex) is the only way out of the page.
'use strict';

// ---------------------------------------------------------------------------------------
// Constants

const DOTTED = '\u25CC'; // the carrier a combining mark is shown on
const CHUNK = 250; // cells painted per animation frame
const CELL_PX = 40; // a cell's height and least width (style.css: --cell)
const CELL_GAP_PX = 2; // the gap between the grid's cells (style.css)
const FIT_MARGIN_PX = 1; // kept free on either side of a glyph drawn smaller to fit its cell
const SEARCH_DELAY_MS = 60; // pause in typing before a search is asked
// How long Enter or Ctrl+C, pressed before the typed query's answer is shown, waits for it.
const TYPED_WAIT_MS = 2000;
// How long "Reset favourites" stays a request for a second click.
const CONFIRM_RESET_MS = 4000;
const RESET_TEXT = 'Reset favourites';
const CONFIRM_RESET_TEXT = 'Click again to reset';
const FAVOURITES_ID = 'fav';
const FAVOURITES_LABEL = '\u2605 Favourites';
const SEARCH_PLACEHOLDER = 'Search characters\u2026';
const PINNED_PLACEHOLDER = 'Pinned - click to insert';
// The footer's hint: the keys while the page has the keyboard, what works while pinned.
const KEYS_HINT = '\u21B5 insert \u00B7 ctrl+c copy \u00B7 esc close \u00B7 tab sheet';
const PINNED_HINT = 'click to insert \u00B7 right-click to copy \u00B7 unpin to search';
const COPIED_MS = 1500; // how long the confirmation of a copy stays
const RECORDING_TEXT = 'Press a combination\u2026';
// Said next to the hotkey field when the hotkey types a character on the keyboard layout.
const hotkeyTypesText = (hotkey, typed) =>
  `On this keyboard layout ${hotkey} types ${typed}; choose another combination to keep typing ${typed}.`;
const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/; // F1 to F24, which type nothing
const LETTER_OR_DIGIT = /^[A-Za-z0-9]$/;
const NO_SHEET_TEXT = 'No sheet by that name';
const NO_FONT_TEXT = 'no installed font shows it';
const CELL_ID_PREFIX = 'cell-'; // a cell's id: the prefix and its index in the grid

// A key press of one of these is a modifier still being held, never the hotkey's key.
const MODIFIER_CODES = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
  'ShiftLeft', 'ShiftRight', 'MetaLeft', 'MetaRight',
]);

const byId = (id) => document.getElementById(id);
const ui = {
  search: byId('search'),
  tabs: byId('tabs'),
  grid: byId('grid'),
  preview: byId('preview'),
  settings: byId('settings'),
  settingsToggle: byId('settings-toggle'),
  hotkey: byId('hotkey'),
  hotkeyNote: byId('hotkey-note'),
  channels: byId('channels'),
  insertMode: byId('insert-mode'),
  clearFavs: byId('clear-favs'),
  quit: byId('quit'), // shown only while no tray shows the icon, whose menu quits
  status: byId('settings-status'),
  sheetList: byId('sheet-list'),
  sheetFilter: byId('sheet-filter'),
  pin: byId('pin'),
  cellMenu: byId('cell-menu'),
  copied: byId('copied'),
  resultCount: byId('result-count'),
};
// The hint is the text that follows the pin button in the footer.
ui.keysHint = ui.pin.nextSibling;

// ---------------------------------------------------------------------------------------
// The one page state

const state = {
  sheets: [], // favourites first, then the enabled sheets as the backend built them
  catalogue: [], // every sheet on offer
  settings: { hotkey: '', insert_mode: 'type', sheets: null },
  active: 0, // index of the current tab in `sheets`
  shown: [], // the entries in the grid: a sheet's chars or search results
  selected: 0, // index of the selected entry in `shown`
  pinned: false,
  renderToken: 0, // number of the latest grid painting
  searchSeq: 0, // number of the latest search run
  searchTimer: null,
  // The search run whose answer is not shown yet: { seq, answer }, the answer being the
  // promise of its results.
  searching: null,
  // The Enter or Ctrl+C that waits for that answer (a token), or null.
  typedWait: null,
  confirmTimer: null, // while set, the next click on "Reset favourites" erases
  menuEntry: null, // the entry whose menu is open
  copiedTimer: null,
  // The code points some installed font can draw, as sorted [first, last] pairs, or null
  // while unknown: then every character is drawn as it comes.
  covered: null,
};

// ---------------------------------------------------------------------------------------
// Pure helpers

// Upper-case hexadecimal, at least four digits: 233 -> "00E9", 128512 -> "1F600".
function hex(codePoint) {
  return codePoint.toString(16).toUpperCase().padStart(4, '0');
}

// A combining mark alone is invisible, so it is shown on a dotted circle; only `c` is inserted.
function shownForm(entry) {
  return entry.k ? DOTTED + entry.c : entry.c;
}

// Whether some installed font can draw the entry's character (as far as the backend knows).
function drawable(entry) {
  const ranges = state.covered;
  if (ranges === null) return true;
  let low = 0;
  let high = ranges.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (entry.u < ranges[middle][0]) high = middle - 1;
    else if (entry.u > ranges[middle][1]) low = middle + 1;
    else return true;
  }
  return false;
}

function cellTooltip(entry) {
  return `${entry.n}  U+${hex(entry.u)}`;
}

// What a screen reader calls a cell: the character's name, and the alias or keyword that
// found it, since the name alone may not hold the word the user typed.
function cellName(entry) {
  return entry.a ? `${entry.n} (${entry.a})` : entry.n;
}

// The number of results as it is read out after a search.
function resultCountText(count) {
  if (count === 0) return 'no results';
  return count === 1 ? '1 result' : `${count} results`;
}

// A search result found through an alias or keyword ("a") says which one matched. A
// character no font can draw has nothing to show, and the footer may cut a long line: the
// note takes the glyph's place at the front.
function previewText(entry) {
  const shown = drawable(entry) ? shownForm(entry) : `${NO_FONT_TEXT}  \u00B7`;
  const matched = entry.a ? `  \u00B7  \u201C${entry.a}\u201D` : '';
  return `${shown}  ${entry.n}${matched}  \u00B7  U+${hex(entry.u)}`;
}

// Ctrl+C, also on layouts whose C key types another letter (then its physical key counts).
function isCopyKey(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  if (event.key === 'c' || event.key === 'C') return true;
  return event.code === 'KeyC' && !/^[a-z]$/i.test(event.key);
}

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// Index `value` wrapped into 0..count-1, so Tab runs round the tab strip.
function wrap(value, count) {
  return ((value % count) + count) % count;
}

function favouritesSheet(chars) {
  return { id: FAVOURITES_ID, label: FAVOURITES_LABEL, chars };
}

// The favourites in the order `kept` shows them, then those that joined since. Entries that
// left the list stay where they are: they are still characters to click.
function inKeptOrder(kept, favourites) {
  const fresh = new Map(favourites.map((entry) => [entry.c, entry]));
  const ordered = kept.map((entry) => fresh.get(entry.c) ?? entry);
  const known = new Set(kept.map((entry) => entry.c));
  return ordered.concat(favourites.filter((entry) => !known.has(entry.c)));
}

function sameTexts(one, other) {
  return one.length === other.length && one.every((entry, i) => entry.c === other[i].c);
}

// The name of a hotkey's key as the user sees it. A letter or digit comes from the layout
// (KeyboardEvent.key), so that on AZERTY the key labelled A is "A" although its physical
// code is KeyQ, and the backend grabs the key that types it; the other keys of the letter
// and digit rows go by their physical code, without a "Key" or "Digit" prefix (a Cyrillic
// letter's key by its Latin place, AZERTY's digit keys by their digits). Any other key
// that types one character is named by it ("Ö" on a German keyboard, not "Semicolon"),
// as the backend finds the key that types it; keypad keys and keys that type nothing go
// by their physical code.
function hotkeyKeyName(event) {
  const code = event.code;
  if (code.startsWith('Numpad')) return code;
  if (LETTER_OR_DIGIT.test(event.key)) return event.key.toUpperCase();
  if (code.startsWith('Key')) return code.slice('Key'.length);
  if (code.startsWith('Digit')) return code.slice('Digit'.length);
  return symbolKeyName(event) ?? code;
}

// The punctuation that the hotkey's key names' table names, by the character: named so, they
// read as before.
const TABLE_PUNCTUATION = new Map([
  ['`', 'Backquote'], ['\\', 'Backslash'], ['[', 'BracketLeft'], [']', 'BracketRight'],
  [',', 'Comma'], ['=', 'Equal'], ['-', 'Minus'], ['.', 'Period'], ["'", 'Quote'],
  [';', 'Semicolon'], ['/', 'Slash'],
]);

// The name of the one character a key press types, or null. A character that only Shift
// gives names the shifted symbol, which the backend could not find unshifted: such a key
// goes by its code, unless the character is a letter, whose other case is the same key.
// The punctuation of the key names' table keeps its table name, and "+", which joins the
// parts, is "Plus".
function symbolKeyName(event) {
  const characters = [...event.key];
  if (characters.length !== 1) return null;
  const character = characters[0];
  if (/^[\p{Cc}\p{Z}\s]$/u.test(character)) return null;
  const upper = character.toUpperCase();
  const cased = upper !== character.toLowerCase();
  if (event.shiftKey && !cased) return null;
  if (character === '+') return 'Plus';
  if (TABLE_PUNCTUATION.has(character)) return TABLE_PUNCTUATION.get(character);
  // A capital that is longer than its letter (ß gives "SS") stays as typed.
  return cased && [...upper].length === 1 ? upper : character;
}

// The accelerator text of a key press ("Ctrl+Alt+U"), or null while only modifiers are held.
function accelerator(event) {
  if (MODIFIER_CODES.has(event.code)) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push(navigator.platform.includes('Mac') ? 'Cmd' : 'Super');
  parts.push(hotkeyKeyName(event));
  return parts.join('+');
}

// Whether a key press may become the hotkey: a key grabbed system-wide without Ctrl, Alt
// or Super (bare or with Shift alone) could no longer be typed anywhere. Function keys
// type nothing and may stand alone.
function isSafeHotkey(event) {
  return event.ctrlKey || event.altKey || event.metaKey || FUNCTION_KEY.test(event.code);
}

function unsafeHotkeyText(text) {
  return `${text} needs Ctrl, Alt or Super: without one, that key would stop working in every other program`;
}

// The enabled sheet ids: the stored choice, or the catalogue's defaults in catalogue order.
function enabledIds() {
  if (state.settings.sheets !== null) return state.settings.sheets;
  return state.catalogue.filter((entry) => entry.default).map((entry) => entry.id);
}

function currentChars() {
  const sheet = state.sheets[state.active];
  return sheet ? sheet.chars : [];
}

function settingsOpen() {
  return !ui.settings.hidden;
}

// How many cells fill the grid's view, with a row to spare; a whole chunk while the grid is
// not laid out (hidden), so that nothing is left waiting to come into view.
function cellsInView() {
  const height = ui.grid.clientHeight;
  if (height === 0) return CHUNK;
  const rows = Math.ceil(height / (CELL_PX + CELL_GAP_PX)) + 1;
  return columns() * rows;
}

// The number of column tracks the grid is laid out with right now.
function columns() {
  const template = getComputedStyle(ui.grid).gridTemplateColumns;
  const tracks = template.split(' ').filter((size) => size !== '' && size !== 'none');
  return Math.max(1, tracks.length);
}

// ---------------------------------------------------------------------------------------
// Rendering

function renderTabs() {
  const buttons = state.sheets.map((sheet, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = sheet.label;
    button.setAttribute('role', 'tab');
    button.setAttribute('aria-controls', 'grid');
    button.setAttribute('aria-selected', String(index === state.active));
    if (index === state.active) button.className = 'active';
    button.addEventListener('click', () => selectSheet(index));
    return button;
  });
  ui.tabs.replaceChildren(...buttons);
  const active = ui.tabs.children[state.active];
  if (active) active.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

// A `lazy` cell, one out of view when the grid is painted, is laid out and painted only
// once it comes into view (style.css).
function makeCell(entry, index, lazy) {
  const cell = document.createElement('div');
  cell.className = lazy ? 'cell lazy' : 'cell';
  cell.id = CELL_ID_PREFIX + index;
  cell.setAttribute('role', 'option');
  cell.setAttribute('aria-label', cellName(entry));
  cell.title = cellTooltip(entry);
  if (drawable(entry)) {
    const text = shownForm(entry);
    const fit = fittedTransforms.get(text);
    if (fit === undefined) cell.textContent = text;
    else cell.append(scaledGlyph(text, fit));
  } else {
    // No font has the glyph: its code in a dashed box says so, where the engine would
    // leave the cell blank or draw an empty box.
    cell.classList.add('missing');
    const code = document.createElement('span');
    code.className = 'code';
    code.textContent = hex(entry.u);
    cell.append(code);
  }
  return cell;
}

// Redraws the painted cells whose characters the fonts turn out not to cover.
function applyCoverage(ranges) {
  state.covered = ranges;
  if (ranges === null) return;
  const cells = ui.grid.children;
  for (let i = 0; i < cells.length && i < state.shown.length; i += 1) {
    const entry = state.shown[i];
    if (cells[i].classList.contains('cell') && !drawable(entry)) {
      const fresh = makeCell(entry, i, cells[i].classList.contains('lazy'));
      if (cells[i].classList.contains('sel')) markSelected(fresh, true);
      cells[i].replaceWith(fresh);
    }
  }
  if (state.shown.length > 0) setPreview(state.shown[state.selected]);
}

// Paints `shown`: the first chunk at once, the rest one chunk per animation frame, so a sheet
// of thousands of characters never blocks the page. A newer painting stops an older one.
function renderGrid() {
  const token = ++state.renderToken;
  closeCellMenu(); // its cell is gone
  ui.grid.replaceChildren();
  ui.grid.scrollTop = 0;
  const entries = state.shown;
  if (entries.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'empty';
    empty.textContent = ui.search.value.length > 0 ? 'No matches' : 'Nothing here yet';
    ui.grid.append(empty);
    ui.search.removeAttribute('aria-activedescendant');
    setPreview(null);
    return;
  }
  // The cells in view are laid out at once; every other cell, of the first chunk too, is
  // laid out only once it comes into view, so the first frame costs what the view holds,
  // not a whole chunk.
  const eager = cellsInView();
  let firstCells = [];
  const paintChunk = (start) => {
    if (token !== state.renderToken) return;
    const end = Math.min(start + CHUNK, entries.length);
    const fragment = document.createDocumentFragment();
    for (let i = start; i < end; i += 1) fragment.append(makeCell(entries[i], i, i >= eager));
    if (start === 0) firstCells = [...fragment.children].slice(0, eager);
    ui.grid.append(fragment);
    if (end < entries.length) {
      // The first chunk, appended between frames, is painted by the coming frame; the next
      // chunk waits for the frame after that one, so that each frame paints one chunk.
      const nextFrame = () => requestAnimationFrame(() => paintChunk(end));
      requestAnimationFrame(start === 0 ? nextFrame : () => paintChunk(end));
      return;
    }
    if (start > 0) {
      // The selection may have moved onto cells that were not painted yet.
      select(Math.min(state.selected, entries.length - 1), false);
    }
  };
  paintChunk(0);
  // The wide glyphs in view are measured in the coming frame, before it paints them.
  requestAnimationFrame(() => {
    if (token === state.renderToken) fitWideGlyphs(firstCells);
  });
  select(Math.min(state.selected, entries.length - 1), false);
}

// Draws the glyphs that are wider than their cells (many cuneiform signs are) smaller, so
// that each stays whole inside its cell. Lazy cells are laid out only while in view, so
// each is measured when the engine says it came into view, at the next frame. Widths are
// read once the cells are laid out, and every width before any glyph is scaled.
const cellsToFit = new Set();
// How each wide glyph was fitted, by its text: a glyph met again (the sheet visited again,
// a search result) is drawn fitted from its first frame.
const fittedTransforms = new Map();

function onCellShown(event) {
  if (event.skipped || !event.target.classList.contains('cell')) return;
  if (cellsToFit.size === 0) {
    requestAnimationFrame(() => {
      const cells = [...cellsToFit];
      cellsToFit.clear();
      fitWideGlyphs(cells);
    });
  }
  cellsToFit.add(event.target);
}

// A cell holding only its text has neither been fitted nor marked missing.
function fitWideGlyphs(cells) {
  const wide = [];
  for (const cell of cells) {
    if (cell.isConnected && cell.firstElementChild === null && cell.scrollWidth > cell.clientWidth) {
      wide.push([cell, cell.clientWidth, cell.scrollWidth]);
    }
  }
  for (const [cell, width, wideWidth] of wide) {
    // Scaled from its left end, then moved in so that a pixel stays free on either side.
    const scale = (width - 2 * FIT_MARGIN_PX) / wideWidth;
    const fit = `translateX(${FIT_MARGIN_PX}px) scale(${scale})`;
    const text = cell.textContent;
    cell.replaceChildren(scaledGlyph(text, fit));
    fittedTransforms.set(text, fit);
  }
}

// A wide glyph is scaled down as it is painted rather than set in a smaller font, which made
// the engine lay its cell out again and look its fonts up anew at each new size: a quarter
// of a second in one frame for a sheet of cuneiform signs.
function scaledGlyph(text, transform) {
  const glyph = document.createElement('span');
  glyph.className = 'fitted';
  glyph.textContent = text;
  glyph.style.transform = transform;
  return glyph;
}

function setPreview(entry) {
  ui.preview.textContent = entry ? previewText(entry) : '\u2014';
}

function setStatus(text, isError = false) {
  ui.status.className = isError ? 'error' : '';
  ui.status.textContent = text;
}

// What carries each facility where the session chose (Linux on Wayland): one line each,
// as standard error says it at start.
function renderChannels(channels) {
  ui.channels.replaceChildren(...channels.map((c) => {
    const item = document.createElement('li');
    item.textContent = `${c.facility}: ${c.channel}` + (c.advice ? `; ${c.advice}` : '');
    return item;
  }));
  ui.channels.hidden = channels.length === 0;
}

function renderSheetList() {
  const filter = ui.sheetFilter.value.trim().toLowerCase();
  const enabled = new Set(enabledIds());
  const groups = new Map();
  for (const entry of state.catalogue) {
    if (filter !== '' && !entry.label.toLowerCase().includes(filter)) continue;
    if (!groups.has(entry.group)) groups.set(entry.group, []);
    groups.get(entry.group).push(entry);
  }
  const nodes = [];
  for (const [group, entries] of groups) {
    const heading = document.createElement('h4');
    heading.textContent = group;
    heading.id = `sheet-group-${nodes.length / 2}`;
    const block = document.createElement('div');
    block.className = 'sheet-group';
    block.setAttribute('role', 'group');
    block.setAttribute('aria-labelledby', heading.id);
    for (const entry of entries) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = enabled.has(entry.id);
      box.dataset.id = entry.id;
      label.append(box, entry.label);
      block.append(label);
    }
    nodes.push(heading, block);
  }
  if (nodes.length === 0) {
    const none = document.createElement('p');
    none.className = 'hint';
    none.textContent = NO_SHEET_TEXT;
    nodes.push(none);
  }
  ui.sheetList.replaceChildren(...nodes);
}

// ---------------------------------------------------------------------------------------
// Handlers
//
// Commands other than "save_settings" have no failure path of their own: when one fails, the
// step that waited for it stops there and the page shows nothing (the rejection stays in the
// console for developers).

// Moves the selection; cells not painted yet get their class when their chunk arrives.
function select(index, scroll = true) {
  if (state.shown.length === 0) return;
  state.selected = clamp(index, 0, state.shown.length - 1);
  for (const cell of ui.grid.querySelectorAll('.sel')) markSelected(cell, false);
  const cell = ui.grid.children[state.selected];
  if (cell && cell.classList.contains('cell')) {
    markSelected(cell, true);
    if (scroll) cell.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  pointSearchAtSelection();
  setPreview(state.shown[state.selected]);
}

function markSelected(cell, on) {
  cell.classList.toggle('sel', on);
  if (on) cell.setAttribute('aria-selected', 'true');
  else cell.removeAttribute('aria-selected');
}

// The keys stay in the search box while they move the selection, so a screen reader learns
// of the selected cell as the box's active descendant. Without a painted selected cell, or
// while the settings hide the grid, the box points at nothing.
function pointSearchAtSelection() {
  const cell = ui.grid.children[state.selected];
  if (!settingsOpen() && cell && cell.classList.contains('sel')) {
    ui.search.setAttribute('aria-activedescendant', cell.id);
  } else {
    ui.search.removeAttribute('aria-activedescendant');
  }
}

// Said once a search's answer is shown. Emptied when a search starts, so that the same
// count after the next search is a change the screen reader reads out again.
function announceResults(text) {
  ui.resultCount.textContent = text;
}

// Forgets the pending search and makes any search in flight stale: its answer would land
// on a page whose search box no longer holds its query. An Enter or Ctrl+C waiting for
// that answer acts no more: the page it was pressed on is gone.
function cancelSearch() {
  clearTimeout(state.searchTimer);
  state.searchTimer = null;
  state.searchSeq += 1;
  state.typedWait = null;
}

function selectSheet(index) {
  cancelSearch();
  state.active = index;
  ui.search.value = '';
  announceResults(''); // the count of results no longer on screen
  state.selected = 0;
  state.shown = currentChars();
  renderTabs();
  renderGrid();
}

async function runSearch(query) {
  const seq = ++state.searchSeq;
  announceResults('');
  if (query.trim() === '') {
    state.shown = currentChars();
    state.selected = 0;
    renderGrid();
    return;
  }
  const answer = invoke('search', { query });
  state.searching = { seq, answer };
  let results;
  try {
    results = await answer;
  } finally {
    if (state.searching !== null && state.searching.seq === seq) state.searching = null;
  }
  if (seq !== state.searchSeq) return; // a later run has started: this answer is out of date
  state.shown = results;
  state.selected = 0;
  renderGrid();
  announceResults(resultCountText(results.length));
}

function onSearchInput() {
  clearTimeout(state.searchTimer);
  state.searchTimer = setTimeout(searchNow, SEARCH_DELAY_MS);
}

function searchNow() {
  clearTimeout(state.searchTimer);
  state.searchTimer = null;
  runSearch(ui.search.value);
}

// Enter and Ctrl+C act on what the search box holds. Pressed within the pause after the
// last keystroke (a fast typist, a paste), or before the query's answer is shown, they
// mean the query's first result, not the entry the grid showed until then: they end the
// pause, wait a bounded while for the answer and act on its first result. A search that
// fails or is too slow leaves nothing to act on, and nothing is done: the old selection
// was never what was meant.
async function actOnTyped(act) {
  if (state.searchTimer !== null) searchNow();
  const pending = state.searching;
  if (pending === null || pending.seq !== state.searchSeq) {
    act(state.shown[state.selected]);
    return;
  }
  if (state.typedWait !== null) return; // the first key already acts on this answer
  const token = {};
  state.typedWait = token;
  const results = await within(pending.answer, TYPED_WAIT_MS).catch(() => null);
  // Escape, a tab or a new opening of the panel came in between: the key was let go.
  if (state.typedWait !== token) return;
  state.typedWait = null;
  if (results !== null) act(results[0]);
}

// The promise's value, or null once `ms` have passed without one.
function within(promise, ms) {
  let timer = null;
  const deadline = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

async function refreshFavourites() {
  let favourites = await invoke('favourites', {});
  if (state.sheets.length === 0) {
    state.sheets.push(favouritesSheet(favourites));
  } else {
    // A pinned palette is clicked again and again: re-sorting it by the new counts would
    // move the cells under the pointer, so the order waits for the end of pin mode.
    const previous = state.sheets[0].chars;
    if (state.pinned) favourites = inKeptOrder(previous, favourites);
    // The same favourites in the same order need no repaint, which would close a cell's
    // menu opened meanwhile and move the selection back.
    if (sameTexts(previous, favourites)) return;
    state.sheets[0].chars = favourites;
  }
  if (state.active === 0 && ui.search.value === '') {
    state.shown = favourites;
    renderGrid();
  }
}

async function pick(entry, keep = false) {
  if (!entry) return;
  await invoke('pick', { ch: entry.c, keep });
  refreshFavourites();
}

// Puts the entry on the clipboard; the panel stays as it is, and says what happened.
async function copy(entry) {
  if (!entry) return;
  try {
    await invoke('copy', { ch: entry.c });
  } catch (error) {
    showCopied(typeof error === 'string' ? error : String(error), true);
    return;
  }
  showCopied(`Copied  ${shownForm(entry)}`);
  refreshFavourites();
}

function showCopied(text, isError = false) {
  clearTimeout(state.copiedTimer);
  ui.copied.textContent = text;
  ui.copied.classList.toggle('error', isError);
  ui.copied.hidden = false;
  state.copiedTimer = setTimeout(hideCopied, COPIED_MS);
}

function hideCopied() {
  clearTimeout(state.copiedTimer);
  state.copiedTimer = null;
  ui.copied.hidden = true;
}

// The menu opens at the pointer, moved in where it would run past the panel's edges.
// Its place is measured from the panel's inner edge, inside the panel's border.
function openCellMenu(entry, x, y) {
  state.menuEntry = entry;
  ui.cellMenu.hidden = false;
  const panel = ui.cellMenu.offsetParent;
  const frame = panel.getBoundingClientRect();
  const menu = ui.cellMenu.getBoundingClientRect();
  const left = x - frame.left - panel.clientLeft;
  const top = y - frame.top - panel.clientTop;
  ui.cellMenu.style.left = `${clamp(left, 0, Math.max(0, panel.clientWidth - menu.width))}px`;
  ui.cellMenu.style.top = `${clamp(top, 0, Math.max(0, panel.clientHeight - menu.height))}px`;
}

function closeCellMenu() {
  state.menuEntry = null;
  ui.cellMenu.hidden = true;
}

function cellMenuOpen() {
  return !ui.cellMenu.hidden;
}

function onCellMenuClick(event) {
  const button = event.target.closest('button');
  const entry = state.menuEntry;
  if (!button || !entry) return;
  closeCellMenu();
  if (button.dataset.action === 'copy') copy(entry);
  else pick(entry);
}

function showPinned(on) {
  state.pinned = on;
  ui.pin.classList.toggle('on', on);
  ui.pin.setAttribute('aria-pressed', String(on));
  ui.search.placeholder = on ? PINNED_PLACEHOLDER : SEARCH_PLACEHOLDER;
  // Pinned, the keys go to the application underneath: the hint says what still works.
  ui.keysHint.textContent = on ? PINNED_HINT : KEYS_HINT;
}

async function setPinned(on) {
  showPinned(on);
  await invoke('set_pinned', { on });
  // The favourites kept their order while pinned; now they take the one their counts give.
  if (!on) await refreshFavourites();
}

function toggleSettings(on = ui.settings.hidden) {
  ui.settings.hidden = !on;
  ui.grid.hidden = on;
  ui.tabs.hidden = on;
  ui.settingsToggle.classList.toggle('on', on);
  ui.settingsToggle.setAttribute('aria-expanded', String(on));
  pointSearchAtSelection();
  setStatus('');
  // A confirmation belongs to the visit it was asked in.
  showResetConfirmation(false);
  if (on) refreshHotkeyNote();
  if (!on) ui.search.focus();
}

// On Windows Ctrl+Alt is also AltGr: a hotkey that types a character on the active keyboard
// layout takes that character away from every program. The layout may change between
// visits, so each visit asks again. The page only says so: the hotkey stays the user's.
async function refreshHotkeyNote() {
  const hotkey = state.settings.hotkey;
  let typed = null;
  try {
    typed = await invoke('hotkey_types', { hotkey });
  } catch {
    typed = null; // a backend that cannot tell has nothing to point out
  }
  // A later save asks about its own hotkey.
  if (hotkey !== state.settings.hotkey) return;
  ui.hotkeyNote.hidden = typed === null;
  ui.hotkeyNote.textContent = typed === null ? '' : hotkeyTypesText(hotkey, typed);
}

async function save(next) {
  try {
    await invoke('save_settings', { settings: next });
  } catch (error) {
    // The one failure the page shows: the backend's own words. "could not save" means the
    // backend holds the new settings for this run but could not write them, so the page
    // holds them too (the next save starts from them); any other error changed nothing.
    const text = typeof error === 'string' ? error : String(error);
    if (text.startsWith('could not save')) adoptSettings(next);
    setStatus(text, true);
    return;
  }
  adoptSettings(next);
  setStatus('Saved');
}

function adoptSettings(next) {
  const hotkeyChanged = next.hotkey !== state.settings.hotkey;
  state.settings = next;
  ui.hotkey.value = next.hotkey;
  ui.insertMode.value = next.insert_mode;
  if (hotkeyChanged) refreshHotkeyNote();
}

async function toggleSheet(id, on) {
  // Start from the enabled ids, not the boxes on screen: the filter only hides rows.
  const ids = new Set(enabledIds());
  if (on) ids.add(id);
  else ids.delete(id);
  const ordered = state.catalogue.map((entry) => entry.id).filter((sheetId) => ids.has(sheetId));
  const built = await invoke('set_sheets', { ids: ordered });
  state.settings = { ...state.settings, sheets: ordered };
  state.sheets = [state.sheets[0] ?? favouritesSheet([]), ...built];
  state.active = Math.min(state.active, state.sheets.length - 1);
  renderTabs();
  // Keep the grid behind the settings in step with the tab it now stands under.
  if (ui.search.value.trim() === '') {
    state.shown = currentChars();
    renderGrid();
  }
  setStatus('Sheets updated');
}

// Without a tray icon the program has no other way to be ended.
function showTrayShown(shown) {
  ui.quit.hidden = shown;
}

// Erasing every count cannot be undone, so one click only asks: the button says what a
// second click does, for a few seconds, and only that second click erases.
async function onClearFavsClick() {
  if (state.confirmTimer === null) {
    showResetConfirmation(true);
    return;
  }
  showResetConfirmation(false);
  await invoke('clear_favourites', {});
  await refreshFavourites();
  setStatus('Favourites cleared');
}

function showResetConfirmation(on) {
  clearTimeout(state.confirmTimer);
  state.confirmTimer = on ? setTimeout(() => showResetConfirmation(false), CONFIRM_RESET_MS) : null;
  ui.clearFavs.textContent = on ? CONFIRM_RESET_TEXT : RESET_TEXT;
  ui.clearFavs.classList.toggle('confirm', on);
}

// The hotkey field records a combination from focus to loss of focus.
function onHotkeyFocus() {
  ui.hotkey.classList.add('recording');
  ui.hotkey.value = RECORDING_TEXT;
}

function onHotkeyBlur() {
  ui.hotkey.classList.remove('recording');
  ui.hotkey.value = state.settings.hotkey;
}

async function onHotkeyKey(event) {
  event.preventDefault();
  event.stopPropagation();
  if (event.key === 'Escape') {
    ui.hotkey.blur();
    return;
  }
  const text = accelerator(event);
  if (text === null) return;
  if (!isSafeHotkey(event)) {
    // Nothing is saved and recording goes on, so another combination can be tried at once.
    setStatus(unsafeHotkeyText(text), true);
    return;
  }
  await save({ ...state.settings, hotkey: text });
  ui.hotkey.blur();
}

// Each opening of the panel starts afresh rather than resuming the last visit.
async function onPanelOpened() {
  showPinned(false); // the backend owns the window's pin state: nothing is sent
  toggleSettings(false);
  closeCellMenu();
  hideCopied(); // a confirmation belongs to the visit it was shown in
  ui.search.value = '';
  cancelSearch();
  // The page lands at once on the favourites it holds (its own picks keep them current):
  // keys typed right after the hotkey then act on the fresh page, where landing only after
  // the reload would empty the search box and reset the selection under them. The reload
  // then repaints the favourites in place.
  if (state.sheets[0].chars.length > 0) selectSheet(0);
  else if (state.active === 0) selectSheet(1);
  else if (state.shown !== currentChars()) selectSheet(state.active); // drop old results
  ui.search.focus();
  await refreshFavourites();
}

function cellIndex(target) {
  const cell = target.closest('.cell');
  return cell ? Array.prototype.indexOf.call(ui.grid.children, cell) : -1;
}

// Key bindings of the document, used while the settings are closed.
const KEYS = {
  ArrowRight: () => select(state.selected + 1),
  ArrowLeft: () => select(state.selected - 1),
  ArrowDown: (cols) => select(state.selected + cols),
  ArrowUp: (cols) => select(state.selected - cols),
  PageDown: (cols) => select(state.selected + 5 * cols),
  PageUp: (cols) => select(state.selected - 5 * cols),
  Home: () => select(0),
  End: () => select(state.shown.length - 1),
  Enter: (cols, event) => actOnTyped((entry) => pick(entry, event.shiftKey)),
  Tab: (cols, event) => {
    if (state.sheets.length === 0) return;
    selectSheet(wrap(state.active + (event.shiftKey ? -1 : 1), state.sheets.length));
  },
};

// The binding a key press asks for. WebKitGTK names some keys "Unidentified": Shift+Tab
// reaches it from X as the keysym ISO_Left_Tab and comes out with the code "Tab" but no
// key name, and left to its default it would move the focus out of the search box. For
// such a press the physical key names the binding.
function bindingOf(event) {
  if (event.key === 'Unidentified' && Object.hasOwn(KEYS, event.code)) return event.code;
  return event.key;
}

function onKey(event) {
  if (event.isComposing) return; // the key belongs to an input method's composition
  if (event.key === 'Escape') {
    state.typedWait = null; // an Enter or Ctrl+C still waiting for its search is let go
    if (cellMenuOpen()) closeCellMenu();
    else if (settingsOpen()) toggleSettings(false);
    else invoke('close', {});
    return;
  }
  if (settingsOpen()) return;
  if (isCopyKey(event)) {
    // Text selected in the search box is what Ctrl+C copies there, as anywhere else.
    if (document.activeElement === ui.search && ui.search.selectionStart !== ui.search.selectionEnd) return;
    event.preventDefault();
    closeCellMenu();
    actOnTyped(copy);
    return;
  }
  const action = KEYS[bindingOf(event)];
  if (!action) return;
  event.preventDefault();
  action(columns(), event);
}

function onGridClick(event) {
  const index = cellIndex(event.target);
  if (index < 0) return;
  pick(state.shown[index], event.shiftKey || event.ctrlKey);
}

// A right click on a cell selects it and offers to insert or copy it; elsewhere in the grid
// the webview's own menu (reload, inspect) has nothing to offer a picker.
function onGridContextMenu(event) {
  event.preventDefault();
  const index = cellIndex(event.target);
  if (index < 0) {
    closeCellMenu();
    return;
  }
  select(index, false);
  openCellMenu(state.shown[index], event.clientX, event.clientY);
}

// A press anywhere but on the menu closes it, as menus do.
function onPointerDown(event) {
  if (cellMenuOpen() && !ui.cellMenu.contains(event.target)) closeCellMenu();
}

function onGridHover(event) {
  const index = cellIndex(event.target);
  if (index >= 0) setPreview(state.shown[index]);
}

// A plain mouse wheel only moves vertically; over the tab strip it should move sideways.
function onTabsWheel(event) {
  if (event.deltaY === 0 || event.deltaX !== 0) return;
  ui.tabs.scrollLeft += event.deltaY;
  event.preventDefault();
}

function wireEvents() {
  document.addEventListener('keydown', onKey);
  ui.search.addEventListener('input', onSearchInput);
  ui.grid.addEventListener('click', onGridClick);
  ui.grid.addEventListener('mouseover', onGridHover);
  ui.grid.addEventListener('contextmenu', onGridContextMenu);
  // Not a bubbling event: the grid hears its cells' in the capture phase.
  ui.grid.addEventListener('contentvisibilityautostatechange', onCellShown, true);
  ui.grid.addEventListener('scroll', closeCellMenu);
  ui.cellMenu.addEventListener('click', onCellMenuClick);
  ui.cellMenu.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener('pointerdown', onPointerDown, true);
  window.addEventListener('blur', closeCellMenu);
  ui.tabs.addEventListener('wheel', onTabsWheel, { passive: false });
  ui.settingsToggle.addEventListener('click', () => toggleSettings());
  ui.pin.addEventListener('click', () => setPinned(!state.pinned));
  ui.hotkey.addEventListener('focus', onHotkeyFocus);
  ui.hotkey.addEventListener('blur', onHotkeyBlur);
  ui.hotkey.addEventListener('keydown', onHotkeyKey);
  ui.insertMode.addEventListener('change', () =>
    save({ ...state.settings, insert_mode: ui.insertMode.value }));
  ui.clearFavs.addEventListener('click', onClearFavsClick);
  ui.quit.addEventListener('click', () => invoke('quit', {}));
  ui.sheetFilter.addEventListener('input', renderSheetList);
  ui.sheetList.addEventListener('change', (event) => {
    const box = event.target;
    if (box.dataset.id) toggleSheet(box.dataset.id, box.checked);
  });
}

async function boot() {
  const result = await invoke('boot', {});
  state.settings = result.settings;
  state.catalogue = result.catalogue;
  state.sheets = [favouritesSheet(result.favourites), ...result.sheets];
  showTrayShown(result.tray_shown !== false);
  renderChannels(result.channels || []);
  renderSheetList();
  ui.hotkey.value = state.settings.hotkey;
  ui.insertMode.value = state.settings.insert_mode;
  // On a first run there are no favourites yet: land on a sheet with something in it.
  selectSheet(result.favourites.length > 0 ? 0 : 1);
  ui.search.focus();
}

// ---------------------------------------------------------------------------------------
// The bridge: the shell defines window.charvex (see index.html); the page uses nothing else.

function invoke(name, args = {}) {
  return window.charvex.invoke(name, args);
}

function listen(event, handler) {
  return window.charvex.listen(event, handler);
}

// ---------------------------------------------------------------------------------------
// Start-up

function start() {
  wireEvents();
  listen('panel-opened', onPanelOpened);
  listen('tray-changed', (payload) => showTrayShown(payload.shown));
  // The tray's "Settings…": it follows the panel's opening, which reset the page.
  listen('open-settings', () => toggleSettings(true));
  boot();
  // The backend reads the installed fonts off its UI thread; the grid is painted without
  // waiting, and the cells no font can draw are marked when the answer comes.
  invoke('font_coverage', {}).then(applyCoverage);
}

// A shell that sets up its bridge asynchronously says so with "charvex-bridge-ready".
if (window.charvex) start();
else window.addEventListener('charvex-bridge-ready', start, { once: true });
