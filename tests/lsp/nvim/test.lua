-- Neovim, headless, with its own LSP client on quilm-lsp and the syntax
-- plugin of editors/vim. Environment: QUILM_LSP (the server), QUILM_SOURCE (a
-- copy of broken.mnc to edit). Exits 0 when every check passed.
local failures = {}
local function check(what, ok, detail)
  io.stdout:write((ok and 'ok   ' or 'FAIL ') .. what .. (ok and '' or ('  ' .. tostring(detail))) .. '\n')
  if not ok then table.insert(failures, what) end
end

local function run()
  vim.cmd('filetype plugin on')
  vim.cmd('syntax on')
  -- The set-up that editors/vim offers its users.
  require('quilm').setup({ cmd = { os.getenv('QUILM_LSP') } })
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('QUILM_SOURCE')))
  local buffer = vim.api.nvim_get_current_buf()
  check('filetype is mnemocode', vim.bo.filetype == 'mnemocode', vim.bo.filetype)
  check('read as Windows-1251', vim.bo.fileencoding == 'cp1251', vim.bo.fileencoding)
  check('CR LF line ends', vim.bo.fileformat == 'dos', vim.bo.fileformat)
  check('Cyrillic letters decoded', string.find(vim.fn.getline(5), 'Привет', 1, true) ~= nil, vim.fn.getline(5))

  -- Highlight groups at chosen words (1-based line; the word's first byte).
  local function group_at(line, word, offset)
    local text = vim.fn.getline(line)
    local start = string.find(text, word, 1, true)
    if start == nil then return 'no word ' .. word end
    return vim.fn.synIDattr(vim.fn.synID(line, start + (offset or 0), 1), 'name')
  end
  local groups = {
    {1, '.DEFINE', 'mnemocodeDirective'},
    {1, 'MAIN', 'mnemocodeFunctionName'},
    {2, '.VAR', 'mnemocodeDirective'},
    {5, '"', 'mnemocodeString'},
    {5, ';', 'mnemocodeString'},
    {6, '.CODE', 'mnemocodeDirective'},
    {7, 'LOOP:', 'mnemocodeLabel'},
    {7, 'LOADVL', 'mnemocodeInstruction'},
    {8, 'PUSHC', 'mnemocodeInstruction'},
    {9, 'CALLI', 'mnemocodeInstruction'},
    {9, '1', 'mnemocodeNumber'},
    {9, '; print', 'mnemocodeComment'},
    {10, 'JZ', 'mnemocodeJump'},
    {11, 'JMP', 'mnemocodeJump'},
    {13, '.END', 'mnemocodeDirective'},
  }
  for _, g in ipairs(groups) do
    local found = group_at(g[1], g[2])
    check(string.format('line %d %q is %s', g[1], g[2], g[3]), found == g[3], found)
  end

  -- The translation's error, at its word.
  local arrived = vim.wait(30000, function() return #vim.diagnostic.get(buffer) > 0 end, 20)
  check('a diagnostic arrived', arrived)
  local client = nil
  for id, c in pairs(vim.lsp.buf_get_clients(buffer)) do
    if c.name == 'quilm' then client = id end
  end
  check('the buffer has the quilm client', client ~= nil)
  local d = vim.diagnostic.get(buffer)[1] or {}
  check('on the line of the jump', d.lnum == 10, d.lnum)
  check('from the missing name', d.col == 11, d.col)
  check('to its end', d.end_lnum == 10 and d.end_col == 18, tostring(d.end_lnum) .. ':' .. tostring(d.end_col))
  check('an error', d.severity == vim.diagnostic.severity.ERROR, d.severity)
  check('with the Russian text and the English one',
        d.message == 'Ошибка - отсутствует метка |MISSING| в строке 10\nError - label |MISSING| not defined on line 10',
        d.message)
  check('and the code of the text', d.code == 'UndefinedLabel', d.code)

  -- Go to the definition of the label that JZ names.
  vim.api.nvim_win_set_cursor(0, {10, 10})
  vim.lsp.buf.definition()
  local moved = vim.wait(30000, function() return vim.api.nvim_win_get_cursor(0)[1] == 7 end, 20)
  local cursor = vim.api.nvim_win_get_cursor(0)
  check('definition of LOOP is its label', moved and cursor[2] == 0, cursor[1] .. ':' .. cursor[2])

  check('completion through the omnifunc', vim.bo.omnifunc == 'v:lua.vim.lsp.omnifunc', vim.bo.omnifunc)

  -- Hover on a mnemonic: its opcode and operand kind.
  local hover = vim.lsp.buf_request_sync(buffer, 'textDocument/hover',
    { textDocument = { uri = vim.uri_from_bufnr(buffer) }, position = { line = 7, character = 8 } }, 10000)
  local text = ''
  for _, reply in pairs(hover or {}) do
    if reply.result then text = reply.result.contents.value end
  end
  check('hover on PUSHC', string.find(text, '**PUSHC** — opcode 0x0B, operand: named value', 1, true) ~= nil, text)

  -- Mend the program: the diagnostic goes away.
  vim.api.nvim_buf_set_lines(buffer, 10, 11, true, {'       JMP LOOP'})
  local cleared = vim.wait(30000, function() return #vim.diagnostic.get(buffer) == 0 end, 20)
  check('cleared once it translates', cleared)

  if client ~= nil then
    vim.lsp.stop_client(client)
    vim.wait(5000, function() return vim.lsp.get_client_by_id(client) == nil end, 20)
  end
end

local ok, message = pcall(run)
if not ok then check('the script ran to its end', false, message) end
io.stdout:write(#failures == 0 and 'all checks passed\n' or (#failures .. ' checks failed\n'))
io.stdout:flush()
vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
