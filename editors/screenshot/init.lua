-- The Neovim set-up of the screenshot: this tree's plugin and its server.
vim.opt.runtimepath:prepend(os.getenv('QUILM_EDITORS') .. '/vim')
vim.cmd('filetype plugin on')
vim.cmd('syntax on')
vim.opt.number = true
vim.opt.termguicolors = false
vim.opt.laststatus = 2
require('quilm').setup({ cmd = { os.getenv('QUILM_LSP') } })
-- A quieter float than the default menu colours.
vim.cmd('highlight NormalFloat ctermbg=236 ctermfg=252')
