'use strict';
// The lint of the page's sources and of these tests: the recommended rules.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    // The page's script files, joined into one classic script by the build:
    // what one file declares at the top the later ones use (each names them in
    // a `global` comment).
    files: ['ui/renderer/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
    rules: { 'no-unused-vars': ['error', { vars: 'local' }] },
  },
  {
    files: ['tests/page/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser } },
  },
];
