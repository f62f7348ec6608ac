" Vim syntax file
" Language: mnemocode (quilm), files *.mnc
" Lines are words separated by blanks; a line whose first word is ";" is a
" comment; a first word ending in ":" is a label; directives begin with ".";
" mnemonics and directives are found in any case.

if exists("b:current_syntax")
  finish
endif

syn case ignore

" Instructions by what their operand names: labels (jumps), functions (CALL),
" everything else.
syn keyword mnemocodeInstruction NOP PUSHC DROP DUP SAVEV SETDVS DELDVS LOADV SETDVL DELDVL CPA
syn keyword mnemocodeInstruction SAVEVL LOADVL SAVEAL LOADAL SAVEA SETDAS DELDAS LOADA SETDAL DELDAL
syn keyword mnemocodeInstruction ADD SUB MUL DIV ADDS FINDS MIDS LENS CONS CAR CDR RPLACA RPLACD MKT
syn keyword mnemocodeInstruction ADDT RSZT CPYT SETT GETT DELT LENT MKF COMPF DELF MKFR CPFR ADDFRF
syn keyword mnemocodeInstruction DELFRF SETDFR DELDFR SETDFRS DELDFRS SETDFRL DELDFRL SETDFRC
syn keyword mnemocodeInstruction DELDFRC SAVEFRF LOADFRF CALLFRF MKST STST DELST MKENV STENV DELENV
syn keyword mnemocodeInstruction ENTER CALLV RET PROC END SETENV LOAD SAVE EXEC EQUAL NGT NLT NEQ
syn keyword mnemocodeInstruction STREQ SYMEQ LSTEQ TPLEQ LNG2FLT FLT2LNG LNG2STR FLT2STR STR2FLT
syn keyword mnemocodeInstruction STR2LNG SYM2STR STR2SYM LAND LOR LNOT GETF CALLP EQU NEG SETIF
syn keyword mnemocodeInstruction SETIFN GETIF CALLI BREAK NGE NLE CLEAR TATOM STATOM
syn keyword mnemocodeJump JE JLNG JFLT JSTR JSYM JLST JTPL JF JNIL JZ JNF JNNIL JNZ JMP
syn keyword mnemocodeCall CALL

syn match mnemocodeDirective "\.\%(GLOBAL\|ENDGLOB\|DEFINE\|VAR\|TEXT\|CODE\|END\)\>"
syn match mnemocodeFunctionName "\%(\.DEFINE\s\+\)\@<=[^ ]\+"
syn match mnemocodeLabel "^\s*[^ :;]\+:"
syn match mnemocodeNumber "\<\d\+\%(\.\d*\)\=\>"
syn match mnemocodeNumber "\.\d\+\>"
syn region mnemocodeString start=+"+ end=+"+ end=+$+ oneline
syn region mnemocodeList start="(" end=")" end="$" oneline contains=mnemocodeList,mnemocodeString
syn region mnemocodeTuple start="\[" end="\]" end="$" oneline contains=mnemocodeTuple,mnemocodeString
" A comment line, and a remark after a statement: ";" as a word of its own.
syn match mnemocodeComment "^\s*;\%(\s.*\)\=$"
syn match mnemocodeComment "\s\zs;\%(\s.*\)\=$"

hi def link mnemocodeInstruction Statement
hi def link mnemocodeJump Conditional
hi def link mnemocodeCall Function
hi def link mnemocodeDirective PreProc
hi def link mnemocodeFunctionName Function
hi def link mnemocodeLabel Label
hi def link mnemocodeNumber Number
hi def link mnemocodeString String
hi def link mnemocodeList Constant
hi def link mnemocodeTuple Constant
hi def link mnemocodeComment Comment

let b:current_syntax = "mnemocode"
