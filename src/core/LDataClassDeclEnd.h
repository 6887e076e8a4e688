// Ends a data-definition header that began with "core/LDataClassDecl.h".
#undef DATACLASS
#undef DATACLASS_INHERIT
#undef ENDVARS
#undef ENDCLASS
#undef USER
#undef CONST
#undef ENUM
#undef ENUMVAL
#undef FLAGS
#undef ENDFLAGS
#undef DBINDEX
#undef DC
#undef VARDC
#undef USERPTR
#undef LSizedArray
#undef LDynArray
