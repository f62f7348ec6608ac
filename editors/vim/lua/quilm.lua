-- quilm-lsp for mnemocode buffers, with Neovim's built-in LSP client.
--   require('quilm').setup()                         -- quilm-lsp from PATH
--   require('quilm').setup({ cmd = { '/opt/quilm/bin/quilm-lsp' } })
-- Works from Neovim 0.7 on; one server serves every mnemocode buffer.
local M = {}

local client_id = nil

-- Attaches `buffer` to the server, starting it when none runs.
function M.attach(buffer, cmd)
  -- <C-x><C-o> completes from the server.
  vim.api.nvim_buf_set_option(buffer, 'omnifunc', 'v:lua.vim.lsp.omnifunc')
  local config = { name = 'quilm', cmd = cmd, root_dir = vim.fn.getcwd() }
  if vim.lsp.start then
    return vim.lsp.start(config, { bufnr = buffer })
  end
  if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
    client_id = vim.lsp.start_client(config)
  end
  vim.lsp.buf_attach_client(buffer, client_id)
  return client_id
end

function M.setup(options)
  local cmd = (options or {}).cmd or { 'quilm-lsp' }
  local group = vim.api.nvim_create_augroup('quilm_lsp', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'mnemocode',
    callback = function(args) M.attach(args.buf, cmd) end,
  })
end

return M
