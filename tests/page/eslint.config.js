'use strict';
// The lint of the page's sources and of these tests: the recommended rules.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    // The page script's modules, which the build bundles into one script.
    files: ['ui/renderer/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // The shell's scripts injected into the page, each a classic script of its own.
    files: ['src/context/scripts/*.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    // The shell replaces these placeholders before it injects the script (never
    // in a comment: the running operations' text comes from outside).
    files: ['src/context/scripts/shell_interface.js'],
    languageOptions: { globals: { __HALVORN_PAGE_NAMES__: 'readonly', __HALVORN_RUNNING__: 'readonly' } },
  },
  {
    // The injected scripts' own test, a Node module.
    files: ['tests/context/*.mjs'],
    languageOptions: { sourceType: 'module', globals: globals.node },
  },
  {
    files: ['tests/page/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser } },
  },
];
