// The tray menu: the dashboard, the sounds and login switches, the wheel
// look and Quit. The program places and shows the window; the page hides it
// after a row is used or on Escape.
import { element, ignore, invoke, listen } from '../../shared/bridge';
import { initLanguage } from '../../shared/i18n';
import './tray.css';

export type Look = 'deck' | 'classic';

// The menu follows the wheel look: anything but "deck" is the classic look.
export function lookOf(theme: unknown): Look {
  return theme === 'deck' ? 'deck' : 'classic';
}

// What each action row sends, in order. Every row but Quit also hides the
// menu at once, without waiting for the first answer.
export const ROW_COMMANDS: Record<string, readonly string[]> = {
  dashboard: ['show_dashboard', 'tray_hide'],
  quit: ['quit_app'],
};

interface MenuState {
  sounds?: unknown;
  autostart?: unknown;
  theme?: unknown;
}

function setLook(look: Look): void {
  document.documentElement.setAttribute('data-theme', look);
  document.querySelectorAll<HTMLButtonElement>('#look button').forEach((button) => {
    button.classList.toggle('on', button.dataset.look === look);
  });
}

function reload(): void {
  invoke<MenuState>('dashboard_state').then((state) => {
    // Setting `checked` fires no change event, so no command goes out.
    element<HTMLInputElement>('sounds').checked = state?.sounds === true;
    element<HTMLInputElement>('autostart').checked = state?.autostart === true;
    setLook(lookOf(state?.theme));
  }, ignore);
}

// Takes the class away, makes the browser apply that, and gives it back, so
// that the entrance plays on every opening.
function replaySlideIn(): void {
  const card = element('tray-card');
  card.classList.remove('tray-in');
  void card.offsetWidth;
  card.classList.add('tray-in');
}

function wireRows(): void {
  document.querySelectorAll<HTMLElement>('[data-action]').forEach((row) => {
    row.addEventListener('click', () => {
      for (const command of ROW_COMMANDS[row.dataset.action ?? ''] ?? []) invoke(command).catch(ignore);
    });
  });

  const sounds = element<HTMLInputElement>('sounds');
  sounds.addEventListener('change', () => {
    const on = sounds.checked;
    invoke('set_sounds', { on }).catch(() => {
      sounds.checked = !on;
    });
  });

  const autostart = element<HTMLInputElement>('autostart');
  autostart.addEventListener('change', () => {
    const on = autostart.checked;
    invoke<unknown>('set_autostart', { on }).then(
      (reached) => {
        autostart.checked = reached === true;
      },
      () => {
        autostart.checked = !on;
      },
    );
  });

  document.querySelectorAll<HTMLButtonElement>('#look button').forEach((button) => {
    button.addEventListener('click', () => {
      const look = lookOf(button.dataset.look);
      setLook(look);
      invoke('set_theme', { theme: look }).catch(reload);
    });
  });

  // Captured on the document, so Escape hides the menu whatever has the focus.
  document.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Escape') invoke('tray_hide').catch(ignore);
    },
    true,
  );
}

function start(): void {
  initLanguage();
  wireRows();
  reload();
  invoke<{ theme?: unknown }>('get_state').then((state) => setLook(lookOf(state?.theme)), ignore);
  listen('cv:tray-menu', () => {
    reload();
    replaySlideIn();
  }).catch(ignore);
  listen<unknown>('cv:theme', (e) => setLook(lookOf(e.payload))).catch(ignore);
  listen('cv:state', () => reload()).catch(ignore);
}

start();
