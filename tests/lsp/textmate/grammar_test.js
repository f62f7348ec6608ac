// The mnemocode TextMate grammar through the tokenizer of VS Code
// (vscode-textmate with vscode-oniguruma), on the bundled examples: expected
// scopes at chosen tokens.
// Usage: node grammar_test.js NODE_MODULES GRAMMAR EXAMPLES_DIR
'use strict';

const fs = require('fs');
const path = require('path');

const [modules, grammarPath, examples] = process.argv.slice(2).map((p) => path.resolve(p));
const textmate = require(path.join(modules, 'vscode-textmate'));
const oniguruma = require(path.join(modules, 'vscode-oniguruma'));

// (file, 0-based line, token text, its occurrence on the line, a scope it must carry)
const expectations = [
  ['example.mnc', 0, '.GLOBAL', 1, 'keyword.control.directive.mnemocode'],
  ['example.mnc', 2, '.ENDGLOB', 1, 'keyword.control.directive.mnemocode'],
  ['example.mnc', 3, '.DEFINE', 1, 'keyword.control.directive.mnemocode'],
  ['example.mnc', 3, 'F', 1, 'entity.name.function.mnemocode'],
  ['example.mnc', 3, 'A', 1, 'variable.parameter.mnemocode'],
  ['example.mnc', 4, '.VAR', 1, 'keyword.control.directive.mnemocode'],
  ['example.mnc', 6, '10', 1, 'constant.numeric.mnemocode'],
  ['example.mnc', 7, 'hi', 1, 'string.quoted.double.mnemocode'],
  ['example.mnc', 9, 'LOADAL', 1, 'keyword.other.instruction.mnemocode'],
  ['example.mnc', 11, 'CALL', 1, 'keyword.control.call.mnemocode'],
  ['example.mnc', 11, 'G', 1, 'entity.name.function.call.mnemocode'],
  ['example.mnc', 12, 'L', 1, 'entity.name.label.mnemocode'],
  ['example.mnc', 14, 'JMP', 1, 'keyword.control.jump.mnemocode'],
  ['example.mnc', 14, 'L', 1, 'variable.other.label.mnemocode'],
  ['example.mnc', 16, 'END', 1, 'keyword.other.instruction.mnemocode'],
  ['example.mnc', 17, '.END', 1, 'keyword.control.directive.mnemocode'],
  ['convert.mnc', 0, ';', 1, 'punctuation.definition.comment.mnemocode'],
  ['convert.mnc', 0, ' Prints a table of temperatures from Celsius to Fahrenheit, one line', 1,
   'comment.line.semicolon.mnemocode'],
  ['convert.mnc', 3, '[', 1, 'constant.other.tuple.mnemocode'],
  ['convert.mnc', 3, '-40.0 0.0 36.6 100.0', 1, 'constant.other.tuple.mnemocode'],
  ['convert.mnc', 6, 'TO_F', 1, 'entity.name.function.mnemocode'],
  ['convert.mnc', 6, 'C', 1, 'variable.parameter.mnemocode'],
  ['convert.mnc', 8, '1.8', 1, 'constant.numeric.mnemocode'],
  ['convert.mnc', 20, ' C -> ', 1, 'string.quoted.double.mnemocode'],
  ['lists.mnc', 3, 'gamma delta', 1, 'constant.other.list.mnemocode'],
  ['lists.mnc', 4, '0 none 0.0', 1, 'constant.other.tuple.mnemocode'],
  ['lists.mnc', 12, '1', 1, 'constant.numeric.mnemocode'],
  ['lists.mnc', 14, 'WALK', 1, 'entity.name.label.mnemocode'],
  ['lists.mnc', 14, 'LOADAL', 1, 'keyword.other.instruction.mnemocode'],
  ['lists.mnc', 15, 'JNIL', 1, 'keyword.control.jump.mnemocode'],
  ['lists.mnc', 15, 'DONE', 1, 'variable.other.label.mnemocode'],
  ['sum.mnc', 18, 'LOOP', 1, 'entity.name.label.mnemocode'],
  ['sum.mnc', 29, ' past the limit?', 1, 'comment.line.semicolon.mnemocode'],
  ['sum.mnc', 29, 'NGT', 1, 'keyword.other.instruction.mnemocode'],
  ['sum.mnc', 30, 'LOOP', 1, 'variable.other.label.mnemocode'],
];

async function main() {
  const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma', 'release', 'onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.mnemocode'
        ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
  });
  const grammar = await registry.loadGrammar('source.mnemocode');

  // Every line of every example: tokens with their text and scopes.
  const tokenized = {};
  for (const file of fs.readdirSync(examples).filter((f) => f.endsWith('.mnc'))) {
    const text = new TextDecoder('windows-1251').decode(fs.readFileSync(path.join(examples, file)));
    let stack = textmate.INITIAL;
    tokenized[file] = text.split(/\r\n|\r|\n/).map((line) => {
      const result = grammar.tokenizeLine(line, stack);
      stack = result.ruleStack;
      return result.tokens.map((t) => ({ text: line.substring(t.startIndex, t.endIndex), scopes: t.scopes }));
    });
  }

  let passed = 0;
  let failed = 0;
  for (const [file, line, token, occurrence, scope] of expectations) {
    const found = (tokenized[file][line] || []).filter((t) => t.text === token)[occurrence - 1];
    const ok = found !== undefined && found.scopes.includes(scope);
    if (ok) {
      passed++;
    } else {
      failed++;
      const seen = (tokenized[file][line] || []).map((t) => JSON.stringify(t.text) + ' ' + t.scopes.slice(1).join(' '));
      console.log(`FAIL ${file}:${line + 1} ${JSON.stringify(token)} lacks ${scope}\n  ${seen.join('\n  ')}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

main().catch((error) => {
  console.log(error.stack || String(error));
  process.exitCode = 1;
});
