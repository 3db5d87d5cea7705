// The page-side script (src/wx/page_operation.js): a classic script run in the page
// engine's isolated world, so the browser's globals and nothing of Node's. Run from the
// repository's top folder (scripts/test lint), which file names are taken relative to.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2020,
      sourceType: 'script',
      globals: globals.browser,
    },
  },
];
