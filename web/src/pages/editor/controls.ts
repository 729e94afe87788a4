// The controls the panels are made of: a section, a segmented choice, a
// slider row, a tool button and a plain button. Labels are dictionary keys;
// a label that is not a key ("16:9") reads as written.
import { t } from '../../shared/i18n';

type Tag = keyof HTMLElementTagNameMap;

function make<K extends Tag>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

export function section(titleKey: string, ...children: HTMLElement[]): HTMLElement {
  const el = make('section', 'ed-section');
  el.dataset.section = titleKey;
  el.append(make('h3', undefined, t(titleKey)), ...children);
  return el;
}

export interface Choice<V> {
  value: V;
  label: string;
}

export interface Segmented<V> {
  el: HTMLElement;
  // Marks a value (or none) without calling the panel.
  mark(value: V | null): void;
}

export function segmented<V>(
  choices: readonly Choice<V>[],
  marked: V | null,
  onChoose: (value: V) => void,
): Segmented<V> {
  const el = make('div', 'segmented');
  el.setAttribute('role', 'radiogroup');
  const buttons = choices.map((choice) => {
    const button = make('button', undefined, t(choice.label));
    button.type = 'button';
    button.setAttribute('role', 'radio');
    button.addEventListener('click', () => {
      mark(choice.value);
      onChoose(choice.value);
    });
    el.append(button);
    return button;
  });
  const mark = (value: V | null) => {
    choices.forEach((choice, i) => {
      const on = value !== null && choice.value === value;
      buttons[i].classList.toggle('on', on);
      buttons[i].setAttribute('aria-checked', String(on));
    });
  };
  mark(marked);
  return { el, mark };
}

export interface Slider {
  el: HTMLElement;
  input: HTMLInputElement;
  set(value: number): void;
}

export function slider(
  labelKey: string,
  min: number,
  max: number,
  value: number,
  format: (v: number) => string,
  onInput: (v: number) => void,
): Slider {
  const el = make('label', 'ed-slider');
  el.dataset.slider = labelKey;
  const output = make('output');
  const input = make('input');
  input.type = 'range';
  input.min = String(min);
  input.max = String(max);
  input.step = '1';
  const set = (v: number) => {
    input.value = String(v);
    output.textContent = format(v);
  };
  set(value);
  input.addEventListener('input', () => {
    const v = Number(input.value);
    output.textContent = format(v);
    onInput(v);
  });
  el.append(make('span', undefined, t(labelKey)), output, input);
  return { el, input, set };
}

export interface ToolButton {
  el: HTMLButtonElement;
  setPressed(on: boolean): void;
}

export function toolButton(iconPath: string, labelKey: string, onClick: () => void): ToolButton {
  const el = make('button', 'ed-tool-btn');
  el.type = 'button';
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 20 20');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', iconPath);
  svg.append(path);
  el.append(svg, make('span', undefined, t(labelKey)));
  el.addEventListener('click', onClick);
  const setPressed = (on: boolean) => {
    el.classList.toggle('on', on);
    el.setAttribute('aria-pressed', String(on));
  };
  setPressed(false);
  return { el, setPressed };
}

export function plainButton(labelKey: string, onClick: () => void): HTMLButtonElement {
  const el = make('button', 'btn-secondary', t(labelKey));
  el.type = 'button';
  el.addEventListener('click', onClick);
  return el;
}

// A number input for a side in pixels.
export function numberInput(name: string, min: number, max?: number): HTMLInputElement {
  const el = make('input');
  el.type = 'number';
  el.name = name;
  el.min = String(min);
  if (max !== undefined) el.max = String(max);
  el.step = '1';
  return el;
}

// "W [ ] H [ ] px", with extra controls after it.
export function sizeRow(width: HTMLInputElement, height: HTMLInputElement, ...extra: HTMLElement[]): HTMLElement {
  const el = make('div', 'ed-size');
  const text = (t: string) => make('span', undefined, t);
  el.append(text('W'), width, text('H'), height, text('px'), ...extra);
  return el;
}
