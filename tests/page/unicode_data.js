// Expected answers from the Unicode data files themselves (data/ucd/UnicodeData.txt), so
// the page tests never take them from the code under test.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.js';

let names = null;

function loadNames() {
  if (names) return names;
  names = new Map();
  const text = readFileSync(path.join(ROOT, 'data/ucd/UnicodeData.txt'), 'utf8');
  for (const line of text.split('\n')) {
    const [code, name] = line.split(';');
    if (!code || !name || name.startsWith('<')) continue; // controls and ranges: no plain name
    names.set(parseInt(code, 16), name.toLowerCase());
  }
  return names;
}

export function nameOf(codePoint) {
  return loadNames().get(codePoint);
}

// The named code points of the ranges, in order: what a sheet built from them shows.
export function namedCodePoints(ranges) {
  const table = loadNames();
  const result = [];
  for (const [first, last] of ranges) {
    for (let cp = first; cp <= last; cp += 1) if (table.has(cp)) result.push(cp);
  }
  return result;
}

export const hex4 = (cp) => cp.toString(16).toUpperCase().padStart(4, '0');

// Ranges of the sheets the tests use, as the catalogue lists them.
export const SHEET_RANGES = {
  arrows: [[0x2190, 0x21ff], [0x27f0, 0x27ff], [0x2900, 0x297f], [0x2b00, 0x2b11]],
  egyptian: [[0x13000, 0x1342f]],
  diacritics: [[0x0300, 0x036f], [0x02b0, 0x02ff], [0x1ab0, 0x1abd], [0x1dc0, 0x1dff]],
};

// The catalogue's labels and groups, in catalogue order, and its 13 default sheets.
export const DEFAULT_LABELS = [
  'Arrows', 'Math', 'Punctuation', 'Currency', 'Numbers', 'Symbols', 'Technical',
  'Box & Blocks', 'Emoji', 'Greek', 'Latin', 'IPA', 'Cyrillic',
];
export const DEFAULT_IDS = [
  'arrows', 'math', 'punctuation', 'currency', 'numbers', 'symbols', 'technical', 'box',
  'emoji', 'greek', 'latin', 'ipa', 'cyrillic',
];
export const GROUPS = ['Everyday', 'Ancient Near East', 'Ancient Mediterranean & Europe', 'Modern scripts'];

// The code points of data/emoji/emoji-data.txt with the property, as [first, last] pairs.
function emojiProperty(property) {
  const text = readFileSync(path.join(ROOT, 'data/emoji/emoji-data.txt'), 'utf8');
  const ranges = [];
  for (const line of text.split('\n')) {
    const match = /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+)/.exec(line);
    if (match && match[3] === property) ranges.push([parseInt(match[1], 16), parseInt(match[2] ?? match[1], 16)]);
  }
  return ranges;
}

let textDefault = null;

// How a sheet of symbols draws a character: one that is an emoji but shown as text unless
// asked otherwise (Emoji=Yes, Emoji_Presentation=No; ASCII's digits, # and * aside, which
// stay as they are) is followed by U+FE0E, which asks for its text form.
export function drawnAsText(cp) {
  if (textDefault === null) {
    const within = (ranges, c) => ranges.some(([first, last]) => first <= c && c <= last);
    const emoji = emojiProperty('Emoji');
    const presentation = emojiProperty('Emoji_Presentation');
    textDefault = (c) => c >= 0x80 && within(emoji, c) && !within(presentation, c);
  }
  return String.fromCodePoint(cp) + (textDefault(cp) ? '\uFE0E' : '');
}
