" Mnemocode sources: *.mnc, Windows-1251 text.
autocmd BufNewFile,BufRead *.mnc setfiletype mnemocode
" Read them as Windows-1251 whatever 'fileencodings' says, and give new ones
" the translator's CR LF line ends.
autocmd BufReadPre *.mnc let s:mnemocode_fencs = &fileencodings | set fileencodings=cp1251
autocmd BufReadPost *.mnc if exists('s:mnemocode_fencs') | let &fileencodings = s:mnemocode_fencs | endif
autocmd BufNewFile *.mnc setlocal fileencoding=cp1251 fileformat=dos
