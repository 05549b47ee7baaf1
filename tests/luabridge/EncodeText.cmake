# protoc --encode reads text format on stdin and writes the binary message on stdout.
execute_process(
  COMMAND ${PROTOC} -I${PROTO_DIR} --encode=${TYPE} ${PROTO}
  WORKING_DIRECTORY ${PROTO_DIR}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "protoc --encode=${TYPE} failed for ${INPUT}: ${err}")
endif()
