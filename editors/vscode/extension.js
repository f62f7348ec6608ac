// Starts quilm-lsp for mnemocode documents and stops it with the extension.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const command = vscode.workspace.getConfiguration('quilm').get('server.path') || 'quilm-lsp';
  const server = { command, args: [] };
  client = new LanguageClient('quilm', 'quilm-lsp', { run: server, debug: server }, {
    documentSelector: [{ language: 'mnemocode' }],
  });
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
