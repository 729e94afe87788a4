// The page build: one entry per window page; the shared module and its
// stylesheet become the "i18n" chunk; the fonts go to /fonts/ as they are.
import { copyFileSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const PAGES = ['wheel', 'dashboard', 'editor', 'tool', 'toast', 'tray'];

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Served path under /fonts/ -> file of the font packages.
const FONT_FILES: Record<string, string> = {
  'archivo-latin-wdth-normal.woff2': here(
    './node_modules/@fontsource-variable/archivo/files/archivo-latin-wdth-normal.woff2',
  ),
  'bricolage-grotesque-latin-wght-normal.woff2': here(
    './node_modules/@fontsource-variable/bricolage-grotesque/files/bricolage-grotesque-latin-wght-normal.woff2',
  ),
  'OFL-archivo.txt': here('./node_modules/@fontsource-variable/archivo/LICENSE'),
};

// The fonts are copied as they are into a staging folder that serves as the
// public folder, so both the dev server and the build see them under /fonts/.
function stagePublicFolder(): string {
  const folder = here('./node_modules/.corvalind-public');
  mkdirSync(`${folder}/fonts`, { recursive: true });
  for (const [name, file] of Object.entries(FONT_FILES)) copyFileSync(file, `${folder}/fonts/${name}`);
  return folder;
}

export default defineConfig({
  root: here('.'),
  base: '/',
  publicDir: stagePublicFolder(),
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: Object.fromEntries(PAGES.map((page) => [page, here(`./${page}.html`)])),
    },
  },
  // The page tests live in tests/pages, outside the page folder.
  server: { fs: { allow: [here('..')] } },
  test: {
    environment: 'jsdom',
    dir: here('../tests/pages'),
    include: ['**/*.test.ts'],
    // The page tests share the machine with native builds and the end-to-end runs.
    testTimeout: 30000,
  },
});
