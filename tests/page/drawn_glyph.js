// Evaluated in the panel page (by the page tests, the desktop tests and the large-sheet
// benchmark): defines `drawn(cell)`, how a cell's text is drawn. `inside`: the text is drawn
// within the cell. `smaller`: it is drawn narrower than the same text at the cells' font
// size, as a glyph too wide for its cell is once it has been fitted. A cell out of view
// whose text the engine has not laid out yet draws nothing: inside, and not smaller.
window.drawn = (cell) => {
  const range = document.createRange();
  range.selectNodeContents(cell);
  const text = range.getBoundingClientRect();
  if (text.width === 0 && text.height === 0) return { inside: true, smaller: false };
  const box = cell.getBoundingClientRect();
  const context = document.createElement('canvas').getContext('2d');
  context.font = `19px ${getComputedStyle(cell).fontFamily}`;
  const natural = context.measureText(cell.textContent).width;
  return {
    inside: text.left >= box.left - 0.5 && text.right <= box.right + 0.5,
    smaller: text.width < natural - 1,
  };
};
