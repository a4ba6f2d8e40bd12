# fbxdump on a good and on a damaged file: the good one lists its nodes and
# meshes and exits 0; the damaged one exits 2 with one line on stderr.
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/good.fbx "; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Geometry: 100, \"Geometry::Quad\", \"Mesh\" {
		Vertices: *12 { a: 0,0,0,1,0,0,1,1,0,0,1,0 }
		PolygonVertexIndex: *4 { a: 0,1,2,-4 }
		GeometryVersion: 124
	}
	Model: 200, \"Model::Panel\", \"Mesh\" {
		Version: 232
	}
	Model: 300, \"Model::Eye\", \"Camera\" {
		Version: 232
	}
	NodeAttribute: 301, \"NodeAttribute::Eye\", \"Camera\" {
		TypeFlags: \"Camera\"
	}
	Model: 400, \"Model::Sun\", \"Light\" {
		Version: 232
	}
	NodeAttribute: 401, \"NodeAttribute::Sun\", \"Light\" {
		TypeFlags: \"Light\"
	}
}
Connections:  {
	C: \"OO\",200,0
	C: \"OO\",100,200
	C: \"OO\",300,0
	C: \"OO\",301,300
	C: \"OO\",400,0
	C: \"OO\",401,400
}
")
file(WRITE ${WORK}/damaged.fbx "Kaydara FBX Binary  garbage garbage garbage garbage")
execute_process(COMMAND ${TOOL} ${WORK}/good.fbx RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "Panel keys 1" OR NOT out MATCHES "vertices 4, triangles 2, polygons 1"
   OR NOT out MATCHES "cameras\n  Eye: aperture" OR NOT out MATCHES "lights \\(not imported\\)\n  under ")
  message(FATAL_ERROR "good file: status ${status}\n${out}\n${err}")
endif()
execute_process(COMMAND ${TOOL} ${WORK}/damaged.fbx RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "^fbxdump: [^\n]*damaged or unreadable FBX file[^\n]*\n$" OR NOT out STREQUAL "")
  message(FATAL_ERROR "damaged file: status ${status}\n${out}\n${err}")
endif()
