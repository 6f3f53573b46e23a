// The runtime's built-in message texts, codes 0001 to 0149, in their three tables.
// Each table is one text of "code text" entries separated by TAB; the texts are
// Windows-1252 bytes. Codes without a text here are absent and answer "".
#include "runtime/core/msgtext_runtime.h"

namespace rt {

// Codes 0001 to 0039.
const char kMsgRuntimeTable1[] =
    "0004 Fichero no encontrado:%s\t"
    "0005 Proceso Completado Satisfactoriamente\t"
    "0006 Cancelado por el Usuario\t"
    "0007 Datos no Encontrados\t"
    "0008 Precauci\xF3n \t"
    "0009 Error \t"
    "0010 No definido\t"
    "0011 Ss,Nn\t"
    "0012 Mensaje Informativo\t"
    "0013 Alerta de Mensaje Fatal\t"
    "0014 Solicitud de Informaci\xF3n\t"
    "0016 Proceso en progreso.....\t"
    "0017 Parametros incorrectos para campo de pantalla%s\r\n (%s)\t"
    "0018 Posible perdida de datos. Por favor confirmar\t"
    "0019 ,.'0123456789,-D',' NS','  ,NO,SI'\t"
    "0020 Cancelar\t"
    "0022 Mantenimiento de Ficheros,Captura de Datos\t"
    "0023 Clave no encontrada,Fin de fichero,,,Clave incorrecta,Clave Repetida,Datos Cambiados. Grabaci\xF3n canceleda,Datos Cambiados. Confirmar,Contrase\xF1" "as no coinciden\t"
    "0024 Modificaci\xF3n de Clave descartada\t"
    "0025 \xBF" "Anular Registro(s)?\t"
    "0026 Visualizar,Insertar,Eliminar,Buscar\t"
    "0027 Datos Cabecera,Tipo de Documento,Busqueda [AvPag/RePag],Edicion [AvPag/RePag],Edicion de lineas,Edicion de res\xFAmen,Datos grabados,Nueva alta,Modificaci\xF3n,Modo Inserci\xF3n,Modo Mantenimiento,Impresi\xF3n Desact.,Impresi\xF3n Activada,Solo Consulta\t"
    "0028 Nuevo,Inic.,Ant.,Sig.,Ult.,Buscar,Grabar,Borrar\t"
    "0029 Cancelar,Buscar,Grabar,Insertar,Anular Lin.,Importar,Anular Doc.,Modo Impr.\t"
    "0030 Cancelar,PgAnt.,PgSig.,Grabar,Insertar,Anular,Importar,Modo\t"
    "0031 Proceso no definido\t"
    "0032 Aun hay ventanas abiertas (%i Pantallas, %i Ventanas)\t"
    "0033 Recuerde sus Copias de Seguridad\n\r\xBF" "Desea Cerrar la aplicacion? (%i Pantallas, %i Ventanas)\t"
    "0037 Solo disponible en Busqueda\t"
    "0038 Solo disponible en Modo Mantenimiento,Para a\xF1" "adir datos es recomendable usar el mode de Inserci\xF3n\t"
    "0039 \xBF" "Continuar?";

// Codes 0040 to 0088.
const char kMsgRuntimeTable2[] =
    "0040 \xBF" "Desea ver Incidencias?\t"
    "0058 Ventana de Importaci\xF3n\t"
    "0060 Todos (%s),%s\t"
    "0061 Ficheros de Estructura (%s),%s\t"
    "0062 Ficheros de Pantalla (%s),%s\t"
    "0063 Ficheros de Plantilla de Impresi\xF3n (%s),%s\t"
    "0064 Ficheros de Procedimientos (%s),%s\t"
    "0065 Ficheros de Selecci\xF3n de Aplicaci\xF3n (%s),%s\t"
    "0066 Ficheros de Men\xFA (%s),%s\t"
    "0067 Ficheros PDF (%s),%s\t"
    "0068 Ficheros de Texto (%s),%s\t"
    "0070 Ayuda\t"
    "0071 P\xE1ginas de Ayuda\t"
    "0072 Pagina de Ayuda no definida\t"
    "0073 Ventana Desconocida %s\t"
    "0075 Acerca de\t"
    "0080 (Mayor que),(Menor que), (Igual a),(Desde),(Hasta),(Distinto de)\t"
    "0081 Captura de Limites de Informe\t"
    "0082 Selecci\xF3n de Dispositivo\t"
    "0083 Vel.:,Paridad:,Lineas:,Ancho:,Paso:,Mostrar\t"
    "0084 No se ha seleccionado nada\t"
    "0088 Selecci\xF3n de Fichero";

// Codes 0089 to 0149.
const char kMsgRuntimeTable3[] =
    "0089 Relativa,Secuencial,Delimitada,Listado\t"
    "0090 Acceso a Datos\t"
    "0091 'Servidor:':'A30'::%s,'Base:':'A30'::%s,'Usuario:':'A30'::%s,'Contrase\xF1" "a:':'P30'::%s,'Recordar (S/N):':'L1'\t"
    "0092 'Servidor:':'A30'::%s,'Base:':'A30','Usuario:':'A30'::'postgres','Contrase\xF1" "a:':'P30'\t"
    "0093 'Servidor:':'A30'::%s,'Usuario:':'A30'::'postgres','Contrase\xF1" "a:':'P30'\t"
    "0095 'Fichero:':'A255'::'%s','Modo a\xF1" "adir:':'L1'::'1'\t"
    "0096 Selecci\xF3n de Campos\t"
    "0101 Contados %s registros en %s\t"
    "0102 Fecha incorrecta: %s\t"
    "0103 N\xFAmero incorrecto: %s\t"
    "0104 No cabe en el campo: %s\t"
    "0117 'Enero,Febrero,Marzo,Abril,Mayo,Junio,Julio,Agosto,Septiembre,Octubre,Noviembre,Diciembre','[D] de [M] de [Y]'\t"
    "0118 'Carpeta Servidor SQL:':'A50'::'%s','Carpeta LAN:':'A50'::'%s'\t"
    "0121 Solo se realiz\xF3 la copia del Servidor\t"
    // What a statement the server refused means for the user, by the server's error class.
    "0140 Otro usuario est\xE1 modificando este registro. Int\xE9ntelo de nuevo.\t"
    "0141 El servidor ha cerrado la conexi\xF3n. La operaci\xF3n no se ha completado.\t"
    "0142 Un valor es demasiado grande para su campo.\t"
    "0143 No tiene permiso para %s.\t"
    "0144 leer estos datos,a\xF1" "adir estos datos,modificar estos datos,borrar estos datos,"
    "realizar esta operaci\xF3n\t"
    "0145 El servidor no ha podido completar la operaci\xF3n.\t"
    "0146 Ya existe un registro con esa clave.\t"
    "0147 Fichero: %s\t"
    "0148 Fichero: %s. Campo: %s\t"
    "0149 No hay conexi\xF3n con la base de datos.";

}  // namespace rt
