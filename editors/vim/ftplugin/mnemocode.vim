" Filetype plugin for mnemocode.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

" A comment is a line whose first word is ";".
setlocal commentstring=;\ %s comments=:;
" Names may hold any byte but blanks, commas and colons.
setlocal iskeyword=@,48-57,_,.,-,+,?,!,$,#,192-255
let b:undo_ftplugin = "setlocal commentstring< comments< iskeyword<"
