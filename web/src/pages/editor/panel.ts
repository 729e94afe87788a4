// The contract between the editor shell and its tool panels. A panel module
// registers one definition under its tool name; the shell builds it once the
// preview has loaded and again, with its values kept, after a language change.
// An annotation text field that a panel opens carries the class ed-ann-field:
// the shell removes it at the next opening and retranslates it on a change.

export interface UndoProvider {
  undo(): void;
  redo(): void;
  counts(): { undo: number; redo: number };
}

// What the shell offers a panel while it is built and used.
export interface EditorShell {
  // Item id of this opening; a save sends it even when it ends after another opening.
  readonly id: number;
  readonly source: { readonly w: number; readonly h: number; readonly alpha: boolean };
  // The decoded editor_load picture, longer side at most 1600 px.
  readonly preview: HTMLImageElement;
  // False while the panel is rebuilt after a language change: keep the values.
  readonly fresh: boolean;
  readonly canvas: HTMLCanvasElement;
  readonly overlay: HTMLCanvasElement;
  readonly controls: HTMLElement;
  readonly stage: HTMLElement;
  readonly view: HTMLElement;
  readonly cropbox: HTMLElement;

  // Working size q × Y (both canvases), fit scale f, zoom z, display scale A = f × z.
  workingSize(): { q: number; Y: number };
  fitScale(): number;
  zoom(): number;
  displayScale(): number;
  setWorkingSize(w: number, h: number): void;
  // The preview stretched over the whole picture canvas.
  drawPreview(): void;
  // Zoom to z about a stage point (default its centre); fit returns to 1 and no pan.
  zoomTo(z: number, cx?: number, cy?: number): void;
  fit(): void;
  enableZoom(): void;
  // A primary-button press starts a pan (when zoomed in) only on targets this allows.
  enablePan(allowed: (target: EventTarget | null) => boolean): void;
  setHint(key: string | null): void;
  setApplyLabel(key: string): void;
  setApplyEnabled(on: boolean): void;
  // Outside text (the program's answers) goes in as text, never as markup.
  setInfo(text: string): void;
  markDirty(): void;
  clearDirty(): void;
  // A listener that the shell removes at the next opening or rebuild.
  on<K extends keyof HTMLElementEventMap>(
    target: EventTarget,
    type: K | string,
    handler: (e: HTMLElementEventMap[K]) => void,
    options?: AddEventListenerOptions,
  ): void;
  setUndo(provider: UndoProvider | null): void;
  refreshHistory(): void;
  // True while the opening this shell was built for is still the current one.
  current(): boolean;
}

export interface Panel {
  // The save: one command, answered by a promise of its reply.
  apply(): Promise<unknown>;
  reset(): void;
  // After a window resize; without it the shell only re-lays out.
  redraw?(): void;
  // After every layout of the stage (zoom, pan, size).
  layout?(): void;
  // Delete or Backspace outside a text input.
  deleteSelected?(): void;
}

export interface PanelDefinition {
  build(shell: EditorShell): Panel;
  // Drops the panel's per-picture data when the page resets.
  forget?(): void;
}

const panels = new Map<string, PanelDefinition>();

export function registerPanel(tool: string, definition: PanelDefinition): void {
  panels.set(tool, definition);
}

export function panelFor(tool: string): PanelDefinition | undefined {
  return panels.get(tool);
}

export function forgetAllPanels(): void {
  for (const definition of panels.values()) definition.forget?.();
}
