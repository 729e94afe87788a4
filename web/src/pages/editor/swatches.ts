// A row of colour swatches, the current one marked, optionally ending in a
// colour input. Colours come from the panels' tables.
import { t } from '../../shared/i18n';

export interface Swatches {
  el: HTMLElement;
  mark(color: string | null): void;
  setCustom(color: string): void;
}

export function swatches(
  colors: readonly string[],
  marked: string | null,
  onChoose: (color: string) => void,
  custom?: { titleKey: string; value: string; onInput: (color: string) => void },
): Swatches {
  const el = document.createElement('div');
  el.className = 'ed-swatches';
  const buttons = colors.map((color) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'ed-swatch';
    button.dataset.color = color;
    button.style.background = color;
    button.title = color;
    button.setAttribute('aria-label', color);
    button.addEventListener('click', () => {
      mark(color);
      onChoose(color);
    });
    el.append(button);
    return button;
  });
  let input: HTMLInputElement | null = null;
  if (custom) {
    input = document.createElement('input');
    input.type = 'color';
    input.className = 'ed-swatch-custom';
    input.value = custom.value;
    input.title = t(custom.titleKey);
    input.setAttribute('aria-label', t(custom.titleKey));
    input.addEventListener('input', () => {
      mark(null);
      custom.onInput(input!.value);
    });
    el.append(input);
  }
  const mark = (color: string | null) => {
    buttons.forEach((button, i) => {
      const on = color !== null && colors[i].toLowerCase() === color.toLowerCase();
      button.classList.toggle('on', on);
      button.setAttribute('aria-pressed', String(on));
    });
  };
  mark(marked);
  return {
    el,
    mark,
    setCustom: (color) => {
      if (input) input.value = color;
    },
  };
}
